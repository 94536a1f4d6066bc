/*
 * Builds a piece from a model template and switches its layer, scale and physics as it is dragged,
 * dropped or boxed. InitialzieObj has to run before SetState and SetColorMaterial, which use the
 * body and model it stores. SetState passes a layer name to ChangeLayer, which resolves it once
 * and walks the hierarchy with the index.
 */
#include "game/field/FieldObject.h"

#include <string>

#include "engine/Clone.h"
#include "engine/Entity.h"
#include "engine/World.h"
#include "engine/math/Quaternion.h"
#include "engine/render/ShapeRenderer.h"
#include "game/Definition.h"
#include "game/NullCheck.h"

namespace game {
namespace {

void SetLayerOnActiveTree(engine::Entity& entity, int layer) {
  entity.SetLayer(layer);
  for (std::size_t i = 0; i < entity.ChildCount(); ++i) {
    const auto child = entity.Child(i).Get();
    // An inactive child ends the walk there, so active objects below it keep their layer too.
    if (child->SelfActive()) SetLayerOnActiveTree(*child, layer);
  }
}

}  // namespace

void FieldObject::InitialzieObj(const engine::Ref<engine::Entity>& modelTemplate,
                                std::shared_ptr<DataGiftBoxColor> colorData) {
  engine::Entity& entity = GetEntity();
  const auto body = entity.Add<engine::RigidBody>();
  // Read before SetState rescales the piece, since later states multiply or restore this value.
  m_DefaultScale = entity.GetTransform().LocalScale();
  m_Model = engine::Clone(modelTemplate, EntityRef());
  auto& model = m_Model->GetTransform();
  model.SetLocalPosition(engine::Vector3::Zero());
  model.SetLocalRotation(engine::Quaternion::FromEulerDegrees(90.0f, 0.0f, 0.0f));
  m_ColorData = std::move(colorData);
  m_RigidBody = body;
  SetColorMaterial(m_ColorData);
  // Comes last: it needs the stored body and scale, and the clone must already be attached to
  // receive the layer.
  SetState(E_FIELD_OBJ_STATE::InField);
}

void FieldObject::SetState(E_FIELD_OBJ_STATE state) {
  m_RigidBody->SetKinematic(state == E_FIELD_OBJ_STATE::InBox);
  auto& transform = GetTransform();
  switch (state) {
    case E_FIELD_OBJ_STATE::Grab:
      ChangeLayer(Definition::TAPPED_OBJECT_LAYER_NAME);
      // Scaling from the stored default keeps repeated grabs from compounding.
      transform.SetLocalScale(m_DefaultScale * Definition::DRAGGING_OBJ_FOCUS_SCALE);
      break;
    case E_FIELD_OBJ_STATE::InField:
      ChangeLayer(Definition::FIELD_OBJECT_LAYER_NAME);
      transform.SetLocalScale(m_DefaultScale);
      break;
    case E_FIELD_OBJ_STATE::InBox:
      ChangeLayer(Definition::FIELD_OBJECT_LAYER_NAME);
      // These are local values, so the piece must already be parented to its slot.
      transform.SetLocalRotation(engine::Quaternion::Identity());
      transform.SetLocalScale(engine::Vector3::One());
      transform.SetLocalPosition(engine::Vector3::Zero());
      break;
  }
}

void FieldObject::SetColorMaterial(const std::shared_ptr<DataGiftBoxColor>& colorData) {
  const auto renderer = m_Model->FindComponent<engine::ShapeRenderer>();
  renderer->SetMaterial(0, Deref(colorData).m_MainMat);
}

void FieldObject::ChangeLayer(std::string_view layerName) {
  const int layer = GetWorld().Layers().IndexOf(layerName);
  if (layer < 0) throw engine::ArgumentError("FieldObject: there is no layer named " + std::string(layerName) + ".");
  SetLayerOnActiveTree(GetEntity(), layer);
}

}  // namespace game
