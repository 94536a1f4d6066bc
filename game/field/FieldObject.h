#pragma once
// A coloured piece in the play field: a physics body with a clone of the piece model under it. It is
// dragged (Grab: its own layer, so rays pass through it, and enlarged), lies in the field (InField)
// or sits on a box slot (InBox: kinematic, exactly on the slot).

#include <memory>
#include <string_view>

#include "engine/Component.h"
#include "engine/math/Vector3.h"
#include "engine/physics/RigidBody.h"
#include "game/giftbox/DataGiftBoxColor.h"

namespace game {

enum class E_FIELD_OBJ_STATE { Grab = 0, InField = 1, InBox = 2 };

class FieldObject : public engine::Component {
 public:
  // Adds the body, clones the model under the piece (turned 90 degrees about x), colours it and lays
  // the piece in the field.
  void InitialzieObj(const engine::Ref<engine::Entity>& modelTemplate, std::shared_ptr<DataGiftBoxColor> colorData);
  // The body is kinematic exactly in InBox.
  void SetState(E_FIELD_OBJ_STATE state);
  // Material slot 0 of the model's mesh renderer takes the colour's main material.
  void SetColorMaterial(const std::shared_ptr<DataGiftBoxColor>& colorData);
  // The named layer on the piece and on every active descendant; inactive ones keep theirs.
  void ChangeLayer(std::string_view layerName);

  [[nodiscard]] const std::shared_ptr<DataGiftBoxColor>& GetColorData() const noexcept { return m_ColorData; }
  [[nodiscard]] const engine::Ref<engine::RigidBody>& GetRigidBody() const noexcept { return m_RigidBody; }
  [[nodiscard]] const engine::Ref<engine::Entity>& GetModel() const noexcept { return m_Model; }
  [[nodiscard]] engine::Vector3 GetDefaultScale() const noexcept { return m_DefaultScale; }

 private:
  std::shared_ptr<DataGiftBoxColor> m_ColorData;
  engine::Ref<engine::RigidBody> m_RigidBody;
  engine::Vector3 m_DefaultScale = engine::Vector3::One();
  E_FIELD_OBJ_STATE m_State = E_FIELD_OBJ_STATE::InField;  // kept as declared; SetState does not write it
  engine::Ref<engine::Entity> m_Model;
};

}  // namespace game
