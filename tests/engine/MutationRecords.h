#pragma once
// The records that mutation tests feed damaged content to: a data asset read through its
// registration with every kind of field a file can hold (numbers of several widths, text, an
// enumeration, lists of records and of lists, a fixed-length array, a record held by value and one
// by pointer, references by path or identifier and written in place), and a component of the same
// kinds for entity templates.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/assets/DataAsset.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine::testing {

enum class Mood : std::int32_t { Calm = 0, Wild = 3 };

struct Leaf {
  std::string m_Label;
  std::vector<float> m_Weights;
  std::array<int, 3> m_Triple{};
  Mood m_Mood = Mood::Calm;
};

class Rich : public DataAsset {
 public:
  void ReadFields(const AssetReader& reader) override { ReadRegisteredFields(reader); }
  int m_Value = 0;
  std::uint8_t m_Small = 0;
  float m_Ratio = 0;
  std::string m_Title;
  Mood m_Mood = Mood::Calm;
  std::vector<Leaf> m_Leaves;
  std::vector<std::vector<int>> m_Grid;
  std::shared_ptr<Leaf> m_Best;
  Leaf m_Held;
  std::shared_ptr<Rich> m_Next;
  std::shared_ptr<Rich> m_Inline;
};

class Badge final : public Component {
 public:
  std::string m_Text;
  std::vector<Leaf> m_Leaves;
  std::shared_ptr<Leaf> m_Leaf;
};

// Registers the three with the run-time type facility (after a reset of it).
inline void RegisterMutationRecords() {
  TypeRegistry::RegisterEnum<Mood>("Mood", {{0, "Calm"}, {3, "Wild"}});
  TypeRegistry::Register<Leaf>("Leaf", TypeDeclaration<Leaf>()
                                           .AsStruct()
                                           .Field("m_Label", &Leaf::m_Label)
                                           .Field("m_Weights", &Leaf::m_Weights)
                                           .Field("m_Triple", &Leaf::m_Triple)
                                           .Field("m_Mood", &Leaf::m_Mood));
  TypeRegistry::Register<Rich, DataAsset>("Rich", TypeDeclaration<Rich>()
                                                      .Field("m_Value", &Rich::m_Value)
                                                      .Field("m_Small", &Rich::m_Small)
                                                      .Field("m_Ratio", &Rich::m_Ratio)
                                                      .Field("m_Title", &Rich::m_Title)
                                                      .Field("m_Mood", &Rich::m_Mood)
                                                      .Field("m_Leaves", &Rich::m_Leaves)
                                                      .Field("m_Grid", &Rich::m_Grid)
                                                      .Field("m_Best", &Rich::m_Best)
                                                      .Field("m_Held", &Rich::m_Held)
                                                      .Field("m_Next", &Rich::m_Next)
                                                      .Field("m_Inline", &Rich::m_Inline));
  TypeRegistry::Register<Badge, Component>("Badge", TypeDeclaration<Badge>()
                                                        .Field("m_Text", &Badge::m_Text)
                                                        .Field("m_Leaves", &Badge::m_Leaves)
                                                        .Field("m_Leaf", &Badge::m_Leaf));
}

}  // namespace engine::testing
