#pragma once
// What a class's registration declares beyond its name and bases: whether it is a class, a struct
// or an interface, and its fields, properties and methods in declaration order, each with its marks
// (non-public, static, obsolete, secret, transient) and attributes.
//
//   module.Register<Settings, SettingsBase>("Settings", TypeDeclaration<Settings>()
//       .Field("m_Volume", &Settings::m_Volume).NonPublic().With(VolumeRange(0, 1))
//       .Field("m_Token", &Settings::m_Token).NonPublic().Secret()
//       .Property("Name", &Settings::Name, &Settings::SetName));
//
// where VolumeRange is some FieldAttribute of the caller's.
//
// A class lists its own members first, then each base's (Type::Fields), so a registration declares
// only the members its class declares itself.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/types/BoxTraits.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeKind.h"
#include "engine/types/TypeRegistry.h"

namespace engine {

template <class T>
class TypeDeclaration {
 public:
  TypeDeclaration() = default;

  // Held by value and copied when boxed.
  TypeDeclaration& AsStruct() {
    kind_ = TypeKind::Struct;
    return *this;
  }
  // A contract: a member of this type is not walked into.
  TypeDeclaration& AsInterface() {
    kind_ = TypeKind::Interface;
    return *this;
  }

  // --- fields
  // An instance field, read and written through the member pointer (written only when assignable).
  // The member may be one T inherits from a base that is not registered.
  template <class M, class C>
    requires(!std::is_function_v<M> && std::is_base_of_v<C, T>)
  TypeDeclaration& Field(std::string name, M C::*member) {
    Pending& field = Add(std::move(name), BoxTraits<std::remove_const_t<M>>::DeclaredType(), true);
    field.reader = [member](const void* object) {
      return BoxTraits<std::remove_const_t<M>>::Box(static_cast<const T*>(object)->*member);
    };
    if constexpr (std::is_copy_assignable_v<M> && !std::is_const_v<M>)
      field.writer = [member](void* object, const BoxedValue& value) {
        static_cast<T*>(object)->*member = BoxTraits<M>::Unbox(value);
      };
    using Plain = std::remove_const_t<M>;
    if constexpr (HeldTraits<Plain>::kHoldsObjects)
      field.holder = [member](const void* object, const std::shared_ptr<void>& keep, HeldObjectSink& sink) {
        return HeldTraits<Plain>::Visit(static_cast<const T*>(object)->*member, keep, sink);
      };
    return *this;
  }
  // A static field: a variable of the class.
  template <class M>
  TypeDeclaration& StaticField(std::string name, M* variable) {
    Pending& field = Add(std::move(name), BoxTraits<std::remove_const_t<M>>::DeclaredType(), true);
    field.marks.is_static = true;
    field.reader = [variable](const void*) { return BoxTraits<std::remove_const_t<M>>::Box(*variable); };
    if constexpr (std::is_copy_assignable_v<M> && !std::is_const_v<M>)
      field.writer = [variable](void*, const BoxedValue& value) { *variable = BoxTraits<M>::Unbox(value); };
    using Plain = std::remove_const_t<M>;
    if constexpr (HeldTraits<Plain>::kHoldsObjects)
      field.holder = [variable](const void*, const std::shared_ptr<void>&, HeldObjectSink& sink) {
        return HeldTraits<Plain>::Visit(*variable, std::shared_ptr<void>(), sink);
      };
    return *this;
  }
  // A field that the registration cannot reach (the private state of a class registered outside
  // it): listed with its name, type and marks, but neither read nor written.
  template <class M>
  TypeDeclaration& OpaqueField(std::string name) {
    Add(std::move(name), BoxTraits<M>::DeclaredType(), true);
    return *this;
  }

  // --- properties
  // A read-only property; the getter is a const member function or a callable taking const T&.
  template <class G>
  TypeDeclaration& Property(std::string name, G getter) {
    using V = GetterValue<G>;
    Pending& property = Add(std::move(name), BoxTraits<V>::DeclaredType(), false);
    property.getter = MakeGetter<V>(std::move(getter));
    return *this;
  }
  // A property with a setter: a member function taking the value, or a callable taking (T&, value).
  template <class G, class S>
  TypeDeclaration& Property(std::string name, G getter, S setter) {
    using V = GetterValue<G>;
    Pending& property = Add(std::move(name), BoxTraits<V>::DeclaredType(), false);
    property.getter = MakeGetter<V>(std::move(getter));
    property.setter = MakeSetter<V>(std::move(setter));
    return *this;
  }
  // A property that cannot be read.
  template <class V, class S>
  TypeDeclaration& WriteOnlyProperty(std::string name, S setter) {
    Pending& property = Add(std::move(name), BoxTraits<V>::DeclaredType(), false);
    property.setter = MakeSetter<V>(std::move(setter));
    return *this;
  }
  // A property of V that takes one index argument of I: getter (const T&, I) -> V, and optionally a
  // setter (T&, I, V).
  template <class V, class I, class G>
  TypeDeclaration& IndexedProperty(std::string name, G getter) {
    Pending& property = Add(std::move(name), BoxTraits<V>::DeclaredType(), false);
    property.index_types = {BoxTraits<I>::DeclaredType()};
    property.getter = [getter = std::move(getter)](const void* object, std::span<const BoxedValue> index) {
      return BoxTraits<V>::Box(std::invoke(getter, *static_cast<const T*>(object), BoxTraits<I>::Unbox(index[0])));
    };
    return *this;
  }
  template <class V, class I, class G, class S>
  TypeDeclaration& IndexedProperty(std::string name, G getter, S setter) {
    IndexedProperty<V, I>(std::move(name), std::move(getter));
    members_.back().setter = [setter = std::move(setter)](void* object, const BoxedValue& value,
                                                          std::span<const BoxedValue> index) {
      std::invoke(setter, *static_cast<T*>(object), BoxTraits<I>::Unbox(index[0]), BoxTraits<V>::Unbox(value));
    };
    return *this;
  }
  // A read-only property declared as D whose getter (const T&) boxes its value itself (a member
  // typed as SequenceBase, for one).
  template <class D, class G>
  TypeDeclaration& BoxedProperty(std::string name, G getter) {
    Pending& property = Add(std::move(name), Type::Of<D>(), false);
    property.getter = [getter = std::move(getter)](const void* object, std::span<const BoxedValue>) {
      return BoxedValue(std::invoke(getter, *static_cast<const T*>(object)));
    };
    return *this;
  }
  // A static read-only property: getter () -> value.
  template <class G>
  TypeDeclaration& StaticProperty(std::string name, G getter) {
    using V = std::remove_cvref_t<std::invoke_result_t<G&>>;
    Pending& property = Add(std::move(name), BoxTraits<V>::DeclaredType(), false);
    property.marks.is_static = true;
    property.getter = [getter = std::move(getter)](const void*, std::span<const BoxedValue>) {
      return BoxTraits<V>::Box(std::invoke(getter));
    };
    return *this;
  }

  // --- methods
  TypeDeclaration& Method(MethodDescription method) {
    methods_.push_back(std::move(method));
    return *this;
  }

  // --- marks of the member declared last
  TypeDeclaration& NonPublic() {
    Last("NonPublic").marks.is_public = false;
    return *this;
  }
  TypeDeclaration& Obsolete() {
    Last("Obsolete").marks.obsolete = true;
    return *this;
  }
  // Its value is not shown by readers that print members.
  TypeDeclaration& Secret() {
    Last("Secret").marks.secret = true;
    return *this;
  }
  // Run-time state: never saved with the object nor loaded into it (every other instance field is).
  TypeDeclaration& Transient() {
    Last("Transient").marks.transient = true;
    return *this;
  }
  template <class A>
    requires std::is_base_of_v<FieldAttribute, A>
  TypeDeclaration& With(A attribute) {
    Last("With").attributes.push_back(std::make_shared<A>(std::move(attribute)));
    return *this;
  }

  // What the registry keeps (TypeModule::Register calls this).
  void MoveInto(TypeRegistry::Record& record) {
    const Type declaring = Type::Of<T>();
    record.kind = kind_;
    record.methods = std::move(methods_);
    for (auto& member : members_) {
      if (member.is_field)
        record.fields.push_back(std::make_shared<const FieldDescription>(
            std::move(member.name), member.declared, declaring, member.marks, std::move(member.attributes),
            std::move(member.reader), std::move(member.writer), std::move(member.holder)));
      else
        record.properties.push_back(std::make_shared<const PropertyDescription>(
            std::move(member.name), member.declared, declaring, member.marks, std::move(member.attributes),
            std::move(member.index_types), std::move(member.getter), std::move(member.setter)));
    }
    members_.clear();
  }

 private:
  struct Pending {
    bool is_field = true;
    std::string name;
    Type declared;
    MemberDescription::Marks marks;
    std::vector<std::shared_ptr<FieldAttribute>> attributes;
    FieldDescription::Reader reader;
    FieldDescription::Writer writer;
    FieldDescription::Holder holder;
    PropertyDescription::Getter getter;
    PropertyDescription::Setter setter;
    std::vector<Type> index_types;
  };

  template <class G>
  using GetterValue = std::remove_cvref_t<std::invoke_result_t<G&, const T&>>;

  template <class V, class G>
  static PropertyDescription::Getter MakeGetter(G getter) {
    return [getter = std::move(getter)](const void* object, std::span<const BoxedValue>) {
      return BoxTraits<V>::Box(std::invoke(getter, *static_cast<const T*>(object)));
    };
  }
  template <class V, class S>
  static PropertyDescription::Setter MakeSetter(S setter) {
    return [setter = std::move(setter)](void* object, const BoxedValue& value, std::span<const BoxedValue>) {
      std::invoke(setter, *static_cast<T*>(object), BoxTraits<V>::Unbox(value));
    };
  }

  Pending& Add(std::string name, Type declared, bool is_field) {
    if (name.empty()) throw ArgumentError("A member of " + Type::Of<T>().Name() + " needs a name to be declared.");
    Pending& member = members_.emplace_back();
    member.is_field = is_field;
    member.name = std::move(name);
    member.declared = declared;
    return member;
  }
  Pending& Last(const char* mark) {
    if (members_.empty())
      throw InvalidOperationError(std::string("The mark ") + mark + " of " + Type::Of<T>().Name() +
                                  " needs a field or property declared before it.");
    return members_.back();
  }

  TypeKind kind_ = TypeKind::Class;
  std::vector<Pending> members_;
  std::vector<MethodDescription> methods_;
};

template <class T, class... Bases, class Declaration>
  requires std::is_same_v<Declaration, TypeDeclaration<T>>
Type TypeModule::Register(std::string name, Declaration declaration) {
  auto record = MakeRecord<T, Bases...>(std::move(name));
  declaration.MoveInto(record);
  return Add(std::move(record));
}

template <class T, class... Bases, class Declaration>
  requires std::is_same_v<Declaration, TypeDeclaration<T>>
Type TypeRegistry::Register(std::string name, Declaration declaration) {
  return Core().Register<T, Bases...>(std::move(name), std::move(declaration));
}

}  // namespace engine
