#pragma once
// Draws its entity as a simple mesh with an ordered list of materials, one per material slot. The
// list holds shared materials: replacing a slot changes this renderer only, never the material.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/math/Vector3.h"
#include "engine/render/Material.h"

namespace engine {

// The shape a headless drawing gives the mesh, in the entity's local space.
enum class MeshShape { Box, Sphere };

class ShapeRenderer : public Component {
 public:
  using MaterialList = std::vector<std::shared_ptr<Material>>;

  ShapeRenderer() = default;
  explicit ShapeRenderer(MaterialList materials) : materials_(std::move(materials)) {}

  [[nodiscard]] const MaterialList& Materials() const noexcept { return materials_; }
  void SetMaterials(MaterialList materials) { materials_ = std::move(materials); }
  [[nodiscard]] std::size_t MaterialCount() const noexcept { return materials_.size(); }
  // Slot `index`; outside the list is an out-of-range error.
  [[nodiscard]] const std::shared_ptr<Material>& GetMaterial(std::size_t index) const;
  void SetMaterial(std::size_t index, std::shared_ptr<Material> material);

  [[nodiscard]] MeshShape Shape() const noexcept { return shape_; }
  void SetShape(MeshShape shape) noexcept { shape_ = shape; }
  // Extent of the shape in local units (a sphere's diameter on each axis).
  [[nodiscard]] Vector3 Size() const noexcept { return size_; }
  void SetSize(const Vector3& size) noexcept { size_ = size; }

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  MaterialList materials_;
  MeshShape shape_ = MeshShape::Box;
  Vector3 size_ = Vector3::One();
};

}  // namespace engine
