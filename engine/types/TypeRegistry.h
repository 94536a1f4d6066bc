#pragma once
// The run-time type facility: code modules by name, the types they declare by name, and the value
// names of enumerations. Types are registered by the code that declares them (there is no reflection
// in the language); framework code looks them up by name, as an editor-set type name asks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class TypeInfo {
 public:
  struct EnumValue {
    std::int64_t value;
    std::string name;
  };

  TypeInfo(std::string name, bool isEnum, std::vector<EnumValue> values);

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
  [[nodiscard]] std::shared_ptr<const TypeInfo> FindType(std::string_view name) const;

 private:
  friend class TypeRegistry;
  std::string name_;
  std::map<std::string, std::shared_ptr<const TypeInfo>, std::less<>> types_;
};

// Process-wide; safe to use from several threads.
class TypeRegistry {
 public:
  // Declares an enumeration (values in any order) or another type in a module, replacing an earlier
  // type of the same name; the module is made on first use.
  static void RegisterEnum(const std::string& module, const std::string& type, std::vector<TypeInfo::EnumValue> values);
  static void RegisterType(const std::string& module, const std::string& type);
  // The module of that name; KeyNotFoundError when no such module was ever declared.
  [[nodiscard]] static std::shared_ptr<const TypeModule> LoadModule(std::string_view name);
  // Forgets every module (test fixtures).
  static void ResetForTests();

 private:
  static void Register(const std::string& module, std::shared_ptr<const TypeInfo> type);
};

}  // namespace engine
