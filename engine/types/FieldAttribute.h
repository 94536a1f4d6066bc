#pragma once
// The base of the marks that a class's registration attaches to its fields and properties (see
// TypeDeclaration::With). A mark is data only; code that reads members finds the marks it knows by
// their type (MemberDescription::FindAttribute).
//
// One instance of a mark belongs to one registered member, for as long as the registration lasts;
// every reader sees that same instance, so state a mark keeps is shared by all of them.

namespace engine {

class FieldAttribute {
 public:
  virtual ~FieldAttribute() = default;

 protected:
  FieldAttribute() = default;
  FieldAttribute(const FieldAttribute&) = default;
  FieldAttribute& operator=(const FieldAttribute&) = default;
};

}  // namespace engine
