#pragma once
// The run-time type facility: types known by name, grouped in modules in load order, each able to
// make a default-constructed instance seen as any of its registered bases and to list its methods.
// Types register themselves (a C++ program has no such catalogue of its own); lookups never guess.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/Errors.h"

namespace engine {

enum class BindingFlags : unsigned { None = 0, Instance = 1, Static = 2, Public = 4, NonPublic = 8 };

constexpr BindingFlags operator|(BindingFlags a, BindingFlags b) noexcept {
  return static_cast<BindingFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasFlag(BindingFlags flags, BindingFlags flag) noexcept {
  return (static_cast<unsigned>(flags) & static_cast<unsigned>(flag)) != 0;
}

struct MethodInfo {
  std::string Name;
  bool IsStatic = false;
  bool IsPublic = true;

  // Whether a lookup with `flags` lists this method: one of Instance / Static must match, and one
  // of Public / NonPublic.
  [[nodiscard]] bool Matches(BindingFlags flags) const noexcept {
    const bool kind = HasFlag(flags, IsStatic ? BindingFlags::Static : BindingFlags::Instance);
    const bool access = HasFlag(flags, IsPublic ? BindingFlags::Public : BindingFlags::NonPublic);
    return kind && access;
  }
};

class RuntimeType {
 public:
  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] std::type_index Id() const noexcept { return id_; }
  [[nodiscard]] bool IsDefaultConstructible() const noexcept { return static_cast<bool>(factory_); }
  [[nodiscard]] bool IsEnum() const noexcept { return is_enum_; }
  // The value names of an enumeration in ascending order of value; empty for other types.
  [[nodiscard]] const std::vector<std::string>& GetEnumNames() const noexcept { return enum_names_; }

  // Whether an instance of this type is a T (T itself or a registered base).
  template <class T>
  [[nodiscard]] bool Is() const {
    return casts_.contains(std::type_index(typeid(T)));
  }

  // A new default-constructed instance, seen as a T. NotSupportedError when the type has no default
  // constructor; InvalidCastError when it is not a T.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> CreateInstanceAs() const {
    if (!factory_) throw NotSupportedError("No parameterless constructor defined for type " + name_ + ".");
    const auto cast = casts_.find(std::type_index(typeid(T)));
    if (cast == casts_.end()) throw InvalidCastError("An instance of " + name_ + " is not of the requested type.");
    auto instance = factory_();
    return std::shared_ptr<T>(instance, static_cast<T*>(cast->second(instance.get())));
  }

  // The methods in the order they were declared.
  [[nodiscard]] const std::vector<MethodInfo>& Methods() const noexcept { return methods_; }
  RuntimeType& AddMethod(std::string name, bool is_static = false, bool is_public = true) {
    methods_.push_back({std::move(name), is_static, is_public});
    return *this;
  }

 private:
  friend class TypeModule;
  RuntimeType(std::string name, std::type_index id) : name_(std::move(name)), id_(id) {}

  std::string name_;
  std::type_index id_;
  std::function<std::shared_ptr<void>()> factory_;
  std::unordered_map<std::type_index, void* (*)(void*)> casts_;  // from the type itself to each base
  std::vector<MethodInfo> methods_;
  bool is_enum_ = false;
  std::vector<std::string> enum_names_;
};

// One loaded module's types.
class TypeModule {
 public:
  explicit TypeModule(std::string name) : name_(std::move(name)) {}
  TypeModule(const TypeModule&) = delete;
  TypeModule& operator=(const TypeModule&) = delete;

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }

  // Registers D under `type_name` (namespace-qualified, "game::BoxModel"), seen also as each of Bases.
  template <class D, class... Bases>
  RuntimeType& Register(std::string type_name) {
    static_assert((std::is_base_of_v<Bases, D> && ...), "every base must be a base of the type");
    RuntimeType& type = types_.emplace_back(RuntimeType(std::move(type_name), std::type_index(typeid(D))));
    if constexpr (std::is_default_constructible_v<D> && !std::is_abstract_v<D>)
      type.factory_ = [] { return std::static_pointer_cast<void>(std::make_shared<D>()); };
    type.casts_.emplace(std::type_index(typeid(D)), [](void* p) -> void* { return p; });
    (type.casts_.emplace(std::type_index(typeid(Bases)),
                         [](void* p) -> void* { return static_cast<Bases*>(static_cast<D*>(p)); }),
     ...);
    return type;
  }

  struct EnumValue {
    std::int64_t value;
    std::string name;
  };
  // Registers the enumeration E under `type_name` with its values' names (given in any order).
  template <class E>
    requires std::is_enum_v<E>
  RuntimeType& RegisterEnum(std::string type_name, std::vector<EnumValue> values) {
    RuntimeType& type = types_.emplace_back(RuntimeType(std::move(type_name), std::type_index(typeid(E))));
    type.casts_.emplace(std::type_index(typeid(E)), [](void* p) -> void* { return p; });
    type.is_enum_ = true;
    std::stable_sort(values.begin(), values.end(), [](const EnumValue& a, const EnumValue& b) { return a.value < b.value; });
    for (auto& v : values) type.enum_names_.push_back(std::move(v.name));
    return type;
  }

  // The type of that name, or null. Every call counts as one lookup.
  [[nodiscard]] const RuntimeType* Find(std::string_view type_name) const;
  [[nodiscard]] const RuntimeType* Find(std::type_index id) const;
  [[nodiscard]] std::size_t LookupCount() const noexcept { return lookups_; }

 private:
  std::string name_;
  std::deque<RuntimeType> types_;  // stable addresses
  mutable std::size_t lookups_ = 0;
};

// The process's modules. Registration happens at start-up, on the main thread.
class RuntimeTypes {
 public:
  // The engine's own module: what a lookup of a type by name asks first.
  static TypeModule& Core();
  // Loads (creates) a further module, or returns the one of that name.
  static TypeModule& LoadModule(const std::string& name);
  // Every module in load order, the core module first.
  [[nodiscard]] static std::vector<TypeModule*> Modules();
  // The engine's own lookup by name: the core module only.
  [[nodiscard]] static const RuntimeType* Find(std::string_view name) { return Core().Find(name); }
  // The registered type of T in any module, or null.
  template <class T>
  [[nodiscard]] static const RuntimeType* Of() {
    for (auto* module : Modules())
      if (const auto* type = module->Find(std::type_index(typeid(T)))) return type;
    return nullptr;
  }
  // Forgets every module and type (test fixtures).
  static void ResetForTests();
};

}  // namespace engine
