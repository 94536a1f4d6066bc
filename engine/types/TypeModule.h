#pragma once
// The by-name side of the run-time type facility: code modules by name, the types they declare by
// name, and the value names of enumerations — what an editor-set "module + type name" resolves to.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class ModuleType {
 public:
  struct EnumValue {
    std::int64_t value;
    std::string name;
  };

  ModuleType(std::string name, bool isEnum, std::vector<EnumValue> values);

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] bool IsEnum() const noexcept { return is_enum_; }
  // The value names of an enumeration in ascending order of value; empty for other types.
  [[nodiscard]] const std::vector<std::string>& GetEnumNames() const noexcept { return enum_names_; }

 private:
  std::string name_;
  bool is_enum_;
  std::vector<std::string> enum_names_;
};

// One code module and the types it declares.
class TypeModule {
 public:
  explicit TypeModule(std::string name) : name_(std::move(name)) {}
  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  // The type of that name, or null.
  [[nodiscard]] std::shared_ptr<const ModuleType> FindType(std::string_view name) const;

 private:
  friend class TypeRegistry;
  std::string name_;
  std::map<std::string, std::shared_ptr<const ModuleType>, std::less<>> types_;
};

}  // namespace engine
