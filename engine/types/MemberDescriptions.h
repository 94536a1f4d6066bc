#pragma once
// What the run-time type facility knows of the fields and properties of a registered class, and the
// handles a type lists them with (Type::Fields, Type::Properties).
//
// A description belongs to the class that declares the member and lives as long as its
// registration. A handle is the member as one type lists it: for a member declared by a base, the
// handle also knows how to reach the base part of an object of the listing type, so reads and
// writes take a pointer to an object of exactly the listing type.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/types/BoxedValue.h"
#include "engine/types/FieldAttribute.h"
#include "engine/types/HeldObjects.h"
#include "engine/types/MethodDescription.h"
#include "engine/types/Type.h"

namespace engine {

// What fields and properties have in common.
class MemberDescription {
 public:
  struct Marks {
    bool is_public = true;
    bool is_static = false;
    bool obsolete = false;
    // Its value is not to be shown (keys, tokens, passwords): readers that print members print a
    // placeholder instead. Reading it through the facility still works.
    bool secret = false;
    // Not written when its object is saved, nor read when one is loaded (a field's run-time state).
    bool transient = false;
  };

  virtual ~MemberDescription() = default;
  MemberDescription(const MemberDescription&) = delete;
  MemberDescription& operator=(const MemberDescription&) = delete;

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  // The member's type as declared (the pointee's class for a shared pointer).
  [[nodiscard]] Type DeclaredType() const noexcept { return declared_; }
  // The class whose registration declared the member.
  [[nodiscard]] Type DeclaredBy() const noexcept { return declaring_; }
  [[nodiscard]] bool IsPublic() const noexcept { return marks_.is_public; }
  [[nodiscard]] bool IsStatic() const noexcept { return marks_.is_static; }
  [[nodiscard]] bool IsObsolete() const noexcept { return marks_.obsolete; }
  [[nodiscard]] bool IsSecret() const noexcept { return marks_.secret; }
  [[nodiscard]] bool IsTransient() const noexcept { return marks_.transient; }
  // Saved with its object and loaded back: an instance member that is not transient.
  [[nodiscard]] bool IsSerialized() const noexcept { return !marks_.transient && !marks_.is_static; }
  // Whether a lookup with `flags` lists this member: one of Instance / Static must match, and one
  // of Public / NonPublic.
  [[nodiscard]] bool Matches(MemberFilter flags) const noexcept;

  // The marks attached to the member, in the order they were attached.
  [[nodiscard]] const std::vector<std::shared_ptr<FieldAttribute>>& AttachedAttributes() const noexcept { return attributes_; }
  // The first mark that is an A (or derives from A), or null.
  template <class A>
  [[nodiscard]] A* FindAttribute() const noexcept {
    for (const auto& attribute : attributes_)
      if (auto* found = dynamic_cast<A*>(attribute.get())) return found;
    return nullptr;
  }
  template <class A>
  [[nodiscard]] std::vector<A*> FindAttributes() const {
    std::vector<A*> found;
    for (const auto& attribute : attributes_)
      if (auto* a = dynamic_cast<A*>(attribute.get())) found.push_back(a);
    return found;
  }

  // Declared the same way (name, types, marks, access, number of attributes): what a repeated
  // registration must match.
  [[nodiscard]] virtual bool SameShape(const MemberDescription& other) const;

 protected:
  MemberDescription(std::string name, Type declared, Type declaring, Marks marks,
                    std::vector<std::shared_ptr<FieldAttribute>> attributes)
      : name_(std::move(name)), declared_(declared), declaring_(declaring), marks_(marks),
        attributes_(std::move(attributes)) {}

 private:
  std::string name_;
  Type declared_;
  Type declaring_;
  Marks marks_;
  std::vector<std::shared_ptr<FieldAttribute>> attributes_;
};

class FieldDescription final : public MemberDescription {
 public:
  // Reads and writes take the object as its declaring class (null for a static field).
  using Reader = std::function<BoxedValue(const void* object)>;
  using Writer = std::function<void(void* object, const BoxedValue& value)>;
  // Hands the objects the field holds to the sink in place (HeldObjects.h); `keep` owns the object
  // the field is in. Returns how many it handed over.
  using Holder = std::function<std::size_t(const void* object, const std::shared_ptr<void>& keep, HeldObjectSink& sink)>;

  // A field without a reader is listed but cannot be read or written (a registration made outside
  // the class cannot reach its private state).
  FieldDescription(std::string name, Type declared, Type declaring, Marks marks,
                   std::vector<std::shared_ptr<FieldAttribute>> attributes, Reader reader, Writer writer,
                   Holder holder = {})
      : MemberDescription(std::move(name), declared, declaring, marks, std::move(attributes)),
        reader_(std::move(reader)), writer_(std::move(writer)), holder_(std::move(holder)) {}

  [[nodiscard]] bool IsReadable() const noexcept { return static_cast<bool>(reader_); }
  [[nodiscard]] bool IsWritable() const noexcept { return static_cast<bool>(writer_); }
  // Its value can hold objects that are met in place (VisitHeld).
  [[nodiscard]] bool HoldsObjects() const noexcept { return static_cast<bool>(holder_); }
  // The objects the field of `object` (its declaring class; null for a static field) holds, handed
  // to `sink` in order; 0 when it holds none or cannot be reached.
  std::size_t VisitHeld(const void* object, const std::shared_ptr<void>& keep, HeldObjectSink& sink) const {
    if (!holder_ || (!object && !IsStatic())) return 0;
    return holder_(object, keep, sink);
  }
  // Not supported (naming the field) when it cannot be read.
  [[nodiscard]] BoxedValue Read(const void* object) const;
  // Not supported when it cannot be written; an invalid cast when the value is not of the field's kind.
  void Write(void* object, const BoxedValue& value) const;

  [[nodiscard]] bool SameShape(const MemberDescription& other) const override;

 private:
  Reader reader_;
  Writer writer_;
  Holder holder_;
};

class PropertyDescription final : public MemberDescription {
 public:
  // The index arguments are empty for a property that takes none.
  using Getter = std::function<BoxedValue(const void* object, std::span<const BoxedValue> index)>;
  using Setter = std::function<void(void* object, const BoxedValue& value, std::span<const BoxedValue> index)>;

  PropertyDescription(std::string name, Type declared, Type declaring, Marks marks,
                      std::vector<std::shared_ptr<FieldAttribute>> attributes, std::vector<Type> index_types,
                      Getter getter, Setter setter)
      : MemberDescription(std::move(name), declared, declaring, marks, std::move(attributes)),
        index_types_(std::move(index_types)), getter_(std::move(getter)), setter_(std::move(setter)) {}

  [[nodiscard]] bool IsReadable() const noexcept { return static_cast<bool>(getter_); }
  [[nodiscard]] bool IsWritable() const noexcept { return static_cast<bool>(setter_); }
  // Takes index arguments (of IndexTypes(), in order).
  [[nodiscard]] bool IsIndexed() const noexcept { return !index_types_.empty(); }
  [[nodiscard]] const std::vector<Type>& IndexTypes() const noexcept { return index_types_; }

  // Not supported when the property cannot be read (or written); an argument error when the count
  // of index arguments is not IndexTypes()'s. Whatever the getter or setter throws goes on.
  [[nodiscard]] BoxedValue Read(const void* object, std::span<const BoxedValue> index = {}) const;
  void Write(void* object, const BoxedValue& value, std::span<const BoxedValue> index = {}) const;

  [[nodiscard]] bool SameShape(const MemberDescription& other) const override;

 private:
  void CheckIndex(std::span<const BoxedValue> index) const;

  std::vector<Type> index_types_;
  Getter getter_;
  Setter setter_;
};

namespace internal {
// The steps from a pointer to an object of the listing type to its part of the declaring type.
class BasePath {
 public:
  using Step = void* (*)(void*);
  BasePath() = default;
  explicit BasePath(std::vector<Step> steps) : steps_(std::move(steps)) {}
  [[nodiscard]] void* Apply(void* object) const noexcept {
    for (const auto step : steps_) object = step(object);
    return object;
  }

 private:
  std::vector<Step> steps_;
};
}  // namespace internal

// A member as a type lists it. `object` arguments point at an object of exactly Owner()'s class
// (BoxedValue::Described() gives that pointer for a boxed object); static members ignore it.
template <class Description>
class ListedMember {
 public:
  ListedMember(const Description& description, Type owner, internal::BasePath path)
      : description_(&description), owner_(owner), path_(std::move(path)) {}

  [[nodiscard]] const Description& Info() const noexcept { return *description_; }
  const Description* operator->() const noexcept { return description_; }
  // The type that listed the member.
  [[nodiscard]] Type Owner() const noexcept { return owner_; }

 protected:
  [[nodiscard]] void* Adjust(const void* object) const noexcept {
    if (description_->IsStatic() || !object) return nullptr;
    return path_.Apply(const_cast<void*>(object));
  }
  // The object of a box as the owner; an argument error when the box holds no object of it.
  [[nodiscard]] void* Unwrap(const BoxedValue& object) const;
  template <class T>
  [[nodiscard]] void* Unwrap(const T& object) const {
    if (Type::Of<T>() != owner_)
      throw ArgumentError("The member " + description_->Name() + " was listed by " + owner_.Name() +
                          "; it cannot be reached from a " + Type::Of<T>().Name() + ".");
    return const_cast<T*>(&object);
  }

 private:
  const Description* description_;
  Type owner_;
  internal::BasePath path_;
};

class ListedField final : public ListedMember<FieldDescription> {
 public:
  using ListedMember::ListedMember;

  [[nodiscard]] BoxedValue ReadFrom(const void* object) const { return Info().Read(Adjust(object)); }
  // The objects the field holds, in place; `keep` owns `object` (FieldDescription::VisitHeld).
  std::size_t VisitHeldIn(const void* object, const std::shared_ptr<void>& keep, HeldObjectSink& sink) const {
    return Info().VisitHeld(Adjust(object), keep, sink);
  }
  void WriteTo(void* object, const BoxedValue& value) const { Info().Write(Adjust(object), value); }
  [[nodiscard]] BoxedValue ReadFrom(const BoxedValue& object) const { return ReadFrom(Unwrap(object)); }
  void WriteTo(const BoxedValue& object, const BoxedValue& value) const { WriteTo(Unwrap(object), value); }
  // An object of exactly the owner's class, by its C++ type.
  template <class T>
    requires(!std::is_same_v<T, BoxedValue> && !std::is_pointer_v<T>)
  [[nodiscard]] BoxedValue ReadFromObject(const T& object) const {
    return ReadFrom(Unwrap(object));
  }
  template <class T>
    requires(!std::is_same_v<T, BoxedValue> && !std::is_pointer_v<T>)
  void WriteToObject(T& object, const BoxedValue& value) const {
    WriteTo(Unwrap(object), value);
  }
};

class ListedProperty final : public ListedMember<PropertyDescription> {
 public:
  using ListedMember::ListedMember;

  [[nodiscard]] BoxedValue ReadFrom(const void* object, std::span<const BoxedValue> index = {}) const {
    return Info().Read(Adjust(object), index);
  }
  void WriteTo(void* object, const BoxedValue& value, std::span<const BoxedValue> index = {}) const {
    Info().Write(Adjust(object), value, index);
  }
  [[nodiscard]] BoxedValue ReadFrom(const BoxedValue& object, std::span<const BoxedValue> index = {}) const {
    return ReadFrom(Unwrap(object), index);
  }
  void WriteTo(const BoxedValue& object, const BoxedValue& value, std::span<const BoxedValue> index = {}) const {
    WriteTo(Unwrap(object), value, index);
  }
  template <class T>
    requires(!std::is_same_v<T, BoxedValue> && !std::is_pointer_v<T>)
  [[nodiscard]] BoxedValue ReadFromObject(const T& object, std::span<const BoxedValue> index = {}) const {
    return ReadFrom(Unwrap(object), index);
  }
  template <class T>
    requires(!std::is_same_v<T, BoxedValue> && !std::is_pointer_v<T>)
  void WriteToObject(T& object, const BoxedValue& value, std::span<const BoxedValue> index = {}) const {
    WriteTo(Unwrap(object), value, index);
  }
};

template <class Description>
void* ListedMember<Description>::Unwrap(const BoxedValue& object) const {
  const auto described = object.Described();
  if (!described.address || described.type != owner_)
    throw ArgumentError("The member " + description_->Name() + " was listed by " + owner_.Name() +
                        "; it cannot be reached from " +
                        (object.IsNone() ? std::string("none") : "a boxed " + object.ValueType().Name()) + ".");
  return described.address;
}

}  // namespace engine
