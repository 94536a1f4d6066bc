#pragma once
// A material: a named surface setting shared by every renderer that lists it. Materials are compared
// by identity (the same object), never by name or colour.

#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/math/Color.h"

namespace engine {

class Material final : public Object {
 public:
  explicit Material(std::string name, Color color = Color::White()) : name_(std::move(name)), color_(color) {}
  [[nodiscard]] static std::shared_ptr<Material> Create(std::string name, Color color = Color::White()) {
    return std::make_shared<Material>(std::move(name), color);
  }

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // The main colour (what a headless drawing of the scene paints with).
  [[nodiscard]] Color GetColor() const noexcept { return color_; }
  void SetColor(Color color) noexcept { color_ = color; }

 private:
  std::string name_;
  Color color_;
};

}  // namespace engine
