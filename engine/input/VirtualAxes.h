#pragma once
// Virtual input axes: values that on-screen controls publish under a name for whoever reads input
// by axis name. A control makes an axis object, registers it, and updates its value; readers ask
// the world's VirtualAxes for a value by name.
//
// A name holds one axis at a time: registering a second axis under a taken name is refused and the
// registered one keeps working. Removal goes by identity, so a control can only remove its own axis.
// The service holds the axes it registered; a control keeps its own axis object alive as well.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/World.h"

namespace engine {

class NamedAxis {
 public:
  explicit NamedAxis(std::string name) : name_(std::move(name)) {}

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] float Value() const noexcept { return value_; }
  void SetValue(float value) noexcept { value_ = value; }

 private:
  std::string name_;
  float value_ = 0.0f;
};

class VirtualAxes {
 public:
  explicit VirtualAxes(World& world);

  // The axes of the current world.
  [[nodiscard]] static VirtualAxes& Current();

  // Registers the axis under its name. A name another axis holds is an invalid-operation error
  // naming it (registering the same axis again changes nothing); a null axis or an empty name is
  // an argument error.
  void Register(const std::shared_ptr<NamedAxis>& axis);
  // Removes the axis when it is the one registered under its name; false (and nothing removed)
  // when it is not.
  bool Remove(const std::shared_ptr<NamedAxis>& axis);

  // The value of the axis registered under the name; 0 when none is.
  [[nodiscard]] float Value(std::string_view name) const;
  [[nodiscard]] bool IsRegistered(std::string_view name) const;
  // The axis registered under the name, or null.
  [[nodiscard]] std::shared_ptr<NamedAxis> Find(std::string_view name) const;
  [[nodiscard]] std::size_t Count() const noexcept { return axes_.size(); }

  // Forgets every axis (test fixtures, or a host that starts its controls over).
  void Reset() noexcept { axes_.clear(); }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };

  std::unordered_map<std::string, std::shared_ptr<NamedAxis>, NameHash, std::equal_to<>> axes_;
};

}  // namespace engine
