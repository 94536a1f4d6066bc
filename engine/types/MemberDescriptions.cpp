/*
 * Guards reads and writes of described members, then passes them to the callables stored in the
 * description. A listed handle first adjusts the object pointer to the declaring class, or to null
 * for a static member. The checks run in a fixed order: missing callable, missing object, then
 * index count for a property. A failed check throws before the callable touches the object.
 */
#include "engine/types/MemberDescriptions.h"

#include <string>

namespace engine {

bool MemberDescription::Matches(MemberFilter flags) const noexcept {
  // Each pair needs its own flag: for a public instance member, Public alone gives access but not
  // kind, so the result is false.
  const bool kind = HasFlag(flags, IsStatic() ? MemberFilter::Static : MemberFilter::Instance);
  const bool access = HasFlag(flags, IsPublic() ? MemberFilter::Public : MemberFilter::NonPublic);
  return kind && access;
}

bool MemberDescription::SameShape(const MemberDescription& other) const {
  // Attributes are compared by count alone, so two members with different marks of equal number
  // still match here.
  return name_ == other.name_ && declared_ == other.declared_ && declaring_ == other.declaring_ &&
         marks_.is_public == other.marks_.is_public && marks_.is_static == other.marks_.is_static &&
         marks_.obsolete == other.marks_.obsolete && marks_.secret == other.marks_.secret &&
         marks_.transient == other.marks_.transient &&
         attributes_.size() == other.attributes_.size();
}

BoxedValue FieldDescription::Read(const void* object) const {
  if (!reader_)
    throw NotSupportedError("The field " + Name() + " of " + DeclaredBy().Name() + " cannot be read.");
  if (!object && !IsStatic())
    throw ArgumentNullError("The field " + Name() + " of " + DeclaredBy().Name() + " needs an object to be read from.");
  // The pointer is untyped, so nothing here can detect one that addresses another class; the
  // caller must pass the declaring class's part.
  return reader_(object);
}

void FieldDescription::Write(void* object, const BoxedValue& value) const {
  if (!writer_)
    throw NotSupportedError("The field " + Name() + " of " + DeclaredBy().Name() + " cannot be written.");
  if (!object && !IsStatic())
    throw ArgumentNullError("The field " + Name() + " of " + DeclaredBy().Name() + " needs an object to be written to.");
  writer_(object, value);
}

bool FieldDescription::SameShape(const MemberDescription& other) const {
  // The pointer cast yields null for a property, so a field never matches a property of the same
  // name.
  const auto* field = dynamic_cast<const FieldDescription*>(&other);
  return field && MemberDescription::SameShape(other) && IsReadable() == field->IsReadable();
}

void PropertyDescription::CheckIndex(std::span<const BoxedValue> index) const {
  // Only the count is checked, not the types: one index type with the default empty span compares
  // 0 with 1 and throws.
  if (index.size() != index_types_.size())
    throw ArgumentError("The property " + Name() + " of " + DeclaredBy().Name() + " takes " +
                        std::to_string(index_types_.size()) + " index arguments, not " + std::to_string(index.size()) + ".");
}

BoxedValue PropertyDescription::Read(const void* object, std::span<const BoxedValue> index) const {
  if (!getter_)
    throw NotSupportedError("The property " + Name() + " of " + DeclaredBy().Name() + " cannot be read.");
  if (!object && !IsStatic())
    throw ArgumentNullError("The property " + Name() + " of " + DeclaredBy().Name() + " needs an object to be read from.");
  CheckIndex(index);
  return getter_(object, index);
}

void PropertyDescription::Write(void* object, const BoxedValue& value, std::span<const BoxedValue> index) const {
  if (!setter_)
    throw NotSupportedError("The property " + Name() + " of " + DeclaredBy().Name() + " cannot be written.");
  if (!object && !IsStatic())
    throw ArgumentNullError("The property " + Name() + " of " + DeclaredBy().Name() + " needs an object to be written to.");
  CheckIndex(index);
  setter_(object, value, index);
}

bool PropertyDescription::SameShape(const MemberDescription& other) const {
  const auto* property = dynamic_cast<const PropertyDescription*>(&other);
  // Callables are compared by presence only, while index types must agree in number, order and
  // type.
  return property && MemberDescription::SameShape(other) && IsReadable() == property->IsReadable() &&
         IsWritable() == property->IsWritable() && index_types_ == property->index_types_;
}

}  // namespace engine
