#pragma once
// Where classes are registered for the run-time type facility (see Type.h).

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Entity.h"
#include "engine/types/Type.h"

namespace engine {

class TypeRegistry {
 public:
  // What the registry knows of one class.
  struct Record {
    using Upcast = std::shared_ptr<void> (*)(const std::shared_ptr<void>&);
    struct BaseLink {
      const std::type_info* base;
      Upcast upcast;  // from a pointer to the class to a pointer to that base
    };
    std::string name;
    const std::type_info* info = nullptr;
    std::vector<BaseLink> bases;
    std::shared_ptr<void> (*create)() = nullptr;
    Ref<Component> (*add_to)(Entity&) = nullptr;
    bool is_component = false;
  };

  // Registers T under `name` with its direct bases. Registering the same class again with the same
  // name and bases changes nothing; another name for a registered class, another class for a
  // registered name, or an empty name is an argument error.
  template <class T, class... Bases>
  static Type Register(std::string name) {
    static_assert((std::is_base_of_v<Bases, T> && ...), "every listed base must be a base of the class");
    Record record;
    record.name = std::move(name);
    record.info = &typeid(T);
    (record.bases.push_back({&typeid(Bases), &UpcastTo<T, Bases>}), ...);
    record.is_component = std::is_base_of_v<Component, T>;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      if constexpr (std::is_base_of_v<Component, T>)
        record.add_to = [](Entity& entity) { return Ref<Component>(entity.AddComponent<T>()); };
      else
        record.create = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
    }
    return Add(std::move(record));
  }

  // The record of a registered class, or null.
  [[nodiscard]] static const Record* Find(const std::type_info& info);
  [[nodiscard]] static const Record* FindByName(std::string_view name);
  [[nodiscard]] static std::size_t Count();

  // Forgets every registration; test fixtures call this so tests never depend on their order.
  static void ResetForTests();

 private:
  template <class T, class B>
  static std::shared_ptr<void> UpcastTo(const std::shared_ptr<void>& object) {
    return std::static_pointer_cast<B>(std::static_pointer_cast<T>(object));
  }
  static Type Add(Record record);
};

}  // namespace engine
