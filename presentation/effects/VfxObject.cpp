/*
 * Builds, plays, places and retires one effect. Play copies the setup into the instance, picks the
 * clock and the targets, and places the entity before its sub-object starts. From then on
 * VfxUpdate only gathers time, while VfxLateUpdate follows the targets, spends that time on the
 * sub-objects and hands the effect back once they have finished. Stop and ForceStop change the
 * phase but never hand it back themselves. The overloads for constraints, offsets and billboards
 * all store their values and leave the placing to FollowConstraintTarget.
 */
#include "presentation/effects/VfxObject.h"

#include <bit>
#include <cstdint>

#include "engine/Clone.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "foundation/math/MathExtOrientation.h"
#include "foundation/timing/DeltaTimeController.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"
#include "presentation/effects/VfxSetup.h"
#include "presentation/effects/VfxSubObject.h"
#include "presentation/effects/VfxSystem.h"

namespace vemlo {

using engine::Entity;
using engine::Quaternion;
using engine::Ref;
using engine::Vector3;

namespace {

// Every entity of the tree from `root` (itself and inactive ones included), in tree order.
template <class F>
void Walk(Entity& root, F&& visit) {
  // A parent is visited before its children, and children by index; the searches by name in
  // SetConstraint depend on this order.
  visit(root);
  for (std::size_t i = 0; i < root.ChildCount(); ++i) Walk(*root.Child(i).Get(), visit);
}

Vector3 Multiply(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// Compares bits rather than values: 0.0 and -0.0 count as different, while a NaN equals a NaN of
// the same bits, which == would deny.
bool SameBits(const Vector3& a, const Vector3& b) noexcept {
  return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
         std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
         std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

// The sub-object when it is there and not destroyed.
VfxObject::VfxSubObject* Live(const std::shared_ptr<VfxObject::VfxSubObject>& sub) noexcept {
  // The shared pointer keeps the object in memory after its entity was destroyed, so a test for
  // null alone would not tell.
  return sub && !sub->IsDestroyed() ? sub.get() : nullptr;
}

}  // namespace

// --- building

Ref<VfxObject> VfxObject::GenerateVfxObject(const std::shared_ptr<const VfxSetup>& setup) {
  // Thrown before any entity exists, so a failed call leaves nothing behind in the world.
  if (!setup) throw engine::ArgumentNullError("GenerateVfxObject needs a setup.");
  auto& world = engine::World::Current();
  const auto entity = world.CreateEntity(VfxBaseName(setup->Name()));
  const auto vfx = entity->Add<VfxObject>();
  vfx->m_VfxSetup = setup;
  // The end template is looked at only in the other branch: a setup without a main template gets
  // no end sub-object even if it has an end template.
  if (!setup->m_Template) {
    // The empty stand-in sits under its effect like a real one, so it goes and comes with it.
    const auto dummy = world.CreateEntity("dummy", entity);
    vfx->m_SubObject = dummy->Add<VfxSubObject>().Get();
    vfx->m_SubObject->SetupVfxClips();
  } else {
    vfx->m_SubObject = GenerateVfxSubObject(*vfx.Get(), setup->m_Template).Get();
    if (setup->m_EndTemplate) vfx->m_EndSubObject = GenerateVfxSubObject(*vfx.Get(), setup->m_EndTemplate).Get();
  }
  vfx->m_Phase = E_PHASE::POOLED;
  vfx->m_IsActive = false;
  return vfx;
}

Ref<VfxObject::VfxSubObject> VfxObject::GenerateVfxSubObject(VfxObject& vfxObject, const Ref<Entity>& entityTemplate) {
  const auto clone = engine::Clone(entityTemplate);
  const auto sub = clone->Add<VfxSubObject>();
  sub->SetupVfxClips();
  clone->SetParent(vfxObject.EntityRef(), false);
  return sub;
}

Ref<VfxObject::VfxSubObject> VfxObject::GetSubObject() const { return m_SubObject; }

Ref<VfxObject::VfxSubObject> VfxObject::GetEndSubObject() const { return m_EndSubObject; }

Ref<VfxObject> VfxObject::GenerateDummyVfxObject() {
  // It carries no setup, so Play returns at once and it stays POOLED and inactive.
  return engine::World::Current().CreateEntity("dummy")->Add<VfxObject>();
}

// --- clock

void VfxObject::StoreController(Controller controller) {
  // The type decides whose clock counts. DEFAULT keeps the controller it was given, GAME takes the
  // effect system's (or none when there is no system), and MASTER clears it so that VfxUpdate
  // falls through to the master system.
  switch (m_DeltaTimeType) {
    case E_DELTA_TIME_TYPE::DEFAULT:
      m_DeltaTimeController = std::move(controller);
      break;
    case E_DELTA_TIME_TYPE::GAME: {
      const auto system = VfxSystem::GetInstance().Lock();
      m_DeltaTimeController = system ? system->GetGameDeltaTimeController() : nullptr;
      break;
    }
    case E_DELTA_TIME_TYPE::MASTER:
      m_DeltaTimeController = nullptr;
      break;
  }
}

void VfxObject::SetDeltaTimeController(Controller controller) {
  // Under GAME and MASTER the given controller is dropped, and the choice made by StoreController
  // stands.
  if (m_DeltaTimeType == E_DELTA_TIME_TYPE::DEFAULT) m_DeltaTimeController = std::move(controller);
}

void VfxObject::VfxUpdate() {
  float step = 0.0f;
  // The first clock found wins: the effect's own controller, then the master system, then the
  // world's scaled step.
  if (m_DeltaTimeController) {
    step = m_DeltaTimeController->GetDeltaTimeSecond();
  } else if (const auto master = MasterDeltaTimeSystem::GetInstance().Lock()) {
    step = master->GetDeltaTimeSecond();
  } else {
    step = GetWorld().GetTime().ScaledStep();
  }
  // Added up rather than set, because only VfxLateUpdate spends it: two updates of 0.016 s before
  // one late update step the effect by 0.032 s.
  m_DeltaTimeSecondAccumulated += step;
}

// --- playing and stopping

void VfxObject::Play(const Ref<Entity>& parent, Controller controller) {
  if (!m_VfxSetup) return;
  const VfxSetup& setup = *m_VfxSetup;
  m_IsIgnoreParentScale = setup.m_IgnoreParentScale;
  m_Duration = setup.m_Duration;
  // Counted down only when the duration is above 0; otherwise the effect has no time limit and
  // runs until it is stopped or ends by itself.
  m_Timer = m_Duration;
  m_StopType = setup.m_StopType;
  // Must be set before SetConstraint, whose StoreController chooses the clock by this type.
  m_DeltaTimeType = setup.m_DeltaTimeType;
  SetConstraint(parent, std::move(controller));  // GAME and MASTER ignore the given controller there
  m_PositionOffset = setup.m_PositionOffset;
  if (!m_RotationOffsetDegrees || !SameBits(*m_RotationOffsetDegrees, setup.m_RotationOffset)) {
    m_RotatinoOffset = Quaternion::FromEulerDegrees(setup.m_RotationOffset);
    m_RotationOffsetDegrees = setup.m_RotationOffset;
  }
  m_ScaleOffset = ReplaceZeroWithOne(setup.m_ScaleOffset);
  m_OffsetOrder = setup.m_OffsetOrder;
  m_BillboardType = setup.m_BillboardType;
  m_BillboardOffset = setup.m_BillboardOffset;
  // Needs every value set above, and comes before the sub-object starts so that its first step
  // already happens in the right place.
  FollowConstraintTarget();
  m_Phase = E_PHASE::PLAYING;
  m_IsActive = true;
  if (auto* sub = Live(m_SubObject)) sub->Play();
}

void VfxObject::Stop() {
  // A second stop, or one after ForceStop, does nothing, so the end effect cannot be started
  // twice.
  if (m_Phase != E_PHASE::PLAYING) return;
  if (auto* sub = Live(m_SubObject)) {
    if (m_StopType == E_STOP_TYPE::FORCE_STOP)
      sub->ForceStop();
    else
      sub->Stop();
  }
  // The end effect plays whichever way the main one was stopped above; only ForceStop leaves it
  // out.
  if (Live(m_EndSubObject)) PlayEndVfx();
  m_Phase = E_PHASE::STOPED;
}

void VfxObject::ForceStop() {
  // A STOPED effect passes this test, so ForceStop can also cut short particles still dying out or
  // an end effect still playing.
  if (m_Phase == E_PHASE::POOLED) return;
  if (auto* sub = Live(m_SubObject)) sub->ForceStop();
  // While playing, the end sub-object has not been played: its clips would wait for ever, and the
  // stopped effect would never go back to its pool.
  if (auto* end = Live(m_EndSubObject)) end->ForceStop();
  // m_IsActive stays set, and that is what lets the next VfxLateUpdate hand the effect back.
  m_Phase = E_PHASE::STOPED;
}

// Does not check the end sub-object: the caller must have found it live, as Stop does.
void VfxObject::PlayEndVfx() { m_EndSubObject->Play(); }

void VfxObject::VfxLateUpdate() {
  if (m_PositionConstraintTarget || m_RotationConstraintTarget) {
    FollowConstraintTarget();
    // INSTANT follows once more after the placing in Play, then lets go of its targets, and the
    // effect stays where it is.
    if (m_ConstraintType == E_CONSTRAINT_TYPE::INSTANT) {
      m_PositionConstraintTarget = nullptr;
      m_RotationConstraintTarget = nullptr;
    }
  }
  // Each phase sets the accumulated time back to 0 before it can leave, so no step is counted
  // twice.
  const float seconds = m_DeltaTimeSecondAccumulated;
  switch (m_Phase) {
    case E_PHASE::PLAYING: {
      // A sub-object that is missing or was destroyed counts as finished; otherwise the effect
      // would never go back.
      bool finished = true;
      if (auto* sub = Live(m_SubObject)) {
        sub->UpdateVfxSubObject(seconds);
        finished = sub->IsFinished();
      }
      bool stopped_now = false;
      if (m_Duration > 0.0f) {
        // The sub-object has already had the whole step by now. With a duration of 1 s and steps
        // of 0.4 s the timer reads 0.6, 0.2 and then -0.2, so the stop comes in the third update.
        m_Timer -= seconds;
        if (m_Timer <= 0.0f) {
          Stop();
          stopped_now = true;
        }
      }
      m_DeltaTimeSecondAccumulated = 0.0f;
      // A stop in this very update has just started the end effect: it plays out before the return.
      if (!finished || stopped_now) return;
      // The sub-object ended by itself, so the effect goes back without its end effect being
      // played.
      break;
    }
    case E_PHASE::STOPED: {
      bool finished = true;
      if (auto* sub = Live(m_SubObject)) {
        sub->UpdateVfxSubObject(seconds);
        finished = sub->IsFinished();
      }
      if (auto* end = Live(m_EndSubObject)) {
        end->UpdateVfxSubObject(seconds);
        // Both parts must be done, as either one may outlast the other.
        finished = end->IsFinished() && finished;
      }
      m_DeltaTimeSecondAccumulated = 0.0f;
      if (!finished) return;
      break;
    }
    case E_PHASE::POOLED:
      m_DeltaTimeSecondAccumulated = 0.0f;
      break;
  }
  // Lets each play go back only once. The flag is cleared before the call, so nothing done during
  // the hand-over is overwritten afterwards.
  if (m_IsActive) {
    m_IsActive = false;
    ReturnToSystem();
  }
}

void VfxObject::ReturnToSystem() {
  if (const auto system = VfxSystem::GetInstance().Lock()) {
    if (m_Self.IsEmpty()) m_Self = engine::RefTo(this);
    system->ReturnVfxObject(m_Self);
    return;
  }
  engine::Log::Warning("VfxObject " + engine::QuoteForLog(GetEntity().Name()) + " has no effect system to go back to; it is destroyed.");
  GetWorld().Destroy(EntityRef());
}

// --- following

void VfxObject::SetConstraint(const Ref<Entity>& parent, Controller controller) {
  const VfxSetup* setup = m_VfxSetup.get();
  const auto type = setup ? setup->m_ConstraintType : E_CONSTRAINT_TYPE::NONE;
  // Cleared first because a play may find no new target, and because the search for the root joint
  // takes an empty target to mean not found yet.
  m_PositionConstraintTarget = nullptr;
  m_RotationConstraintTarget = nullptr;
  // With no live parent, or with type NONE, both targets stay empty and the effect is placed from
  // the world origin by its offsets alone.
  if (const auto live = parent.Lock(); live && type != E_CONSTRAINT_TYPE::NONE) {
    Ref<Entity> follow = parent;
    // Each match replaces the one before, so the last joint of that name in tree order wins. If
    // none matches, the effect follows the parent itself.
    if (!setup->m_ConstraintJointName.empty())
      Walk(*live, [&](Entity& e) {
        if (e.Name() == setup->m_ConstraintJointName) follow = engine::RefTo(&e);
      });
    m_PositionConstraintTarget = follow;
    switch (setup->m_RotationConstraintType) {
      case E_ROTATION_CONSTRAINT_TYPE::DEFAULT:
        m_RotationConstraintTarget = follow;
        break;
      case E_ROTATION_CONSTRAINT_TYPE::ROOT_JOINT:
        // Unlike the search above, the first match wins. Without such a joint the rotation target
        // stays empty and the rotation starts from identity.
        Walk(*live, [&](Entity& e) {
          if (!m_RotationConstraintTarget && e.Name() == ROOT_JOINT_NAME) m_RotationConstraintTarget = engine::RefTo(&e);
        });
        break;
      case E_ROTATION_CONSTRAINT_TYPE::NO_CONSTRAINT:
        break;
    }
  }
  m_ConstraintType = type;
  StoreController(std::move(controller));
}

// Passes the present controller back in, so under DEFAULT the clock stays as it was.
void VfxObject::SetConstraint(const Ref<Entity>& parent) { SetConstraint(parent, m_DeltaTimeController); }

void VfxObject::SetConstraint(E_CONSTRAINT_TYPE type, const Ref<Entity>& parent, const Ref<Entity>& rotationParent,
                              Controller controller, bool shouldUpdateTransform) {
  m_ConstraintType = type;
  // NONE clears only the position target; the rotation parent is taken as given. The setup's joint
  // names play no part in this form.
  m_PositionConstraintTarget = type != E_CONSTRAINT_TYPE::NONE ? parent : nullptr;
  m_RotationConstraintTarget = rotationParent;
  SetDeltaTimeController(std::move(controller));
  if (shouldUpdateTransform) FollowConstraintTarget();
}

void VfxObject::SetConstraint(E_CONSTRAINT_TYPE type, const Ref<Entity>& parent, Controller controller) {
  SetConstraint(type, parent, parent, std::move(controller), true);
}

void VfxObject::SetConstraint(E_CONSTRAINT_TYPE type, const Ref<Entity>& parent, Controller controller,
                              const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                              E_OFFSET_ORDER order) {
  // Placing is put off until the offsets are stored; otherwise the entity would first be moved
  // with the old ones.
  SetConstraint(type, parent, parent, std::move(controller), false);
  SetOffsets(position, rotation, scale, order, true);
}

void VfxObject::SetConstraint(E_CONSTRAINT_TYPE type, const Ref<Entity>& parent, Controller controller,
                              const Vector3& position, const Vector3& rotationEuler, const Vector3& scale,
                              E_OFFSET_ORDER order) {
  SetConstraint(type, parent, std::move(controller), position, Quaternion::FromEulerDegrees(rotationEuler), scale, order);
}

void VfxObject::SetConstraint(E_CONSTRAINT_TYPE type, const Ref<Entity>& parent, Controller controller,
                              E_BILLBOARD_TYPE billboardType, float billboardOffset) {
  // The offsets stay as they were; only the targets and the billboard change before the one
  // placing.
  SetConstraint(type, parent, parent, std::move(controller), false);
  SetBillboard(billboardType, billboardOffset, true);
}

void VfxObject::SetConstraint(E_CONSTRAINT_TYPE type, const Ref<Entity>& parent, Controller controller,
                              const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                              E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset) {
  // Of the three calls only the last places the entity, when targets, offsets and billboard are
  // all in.
  SetConstraint(type, parent, parent, std::move(controller), false);
  SetOffsets(position, rotation, scale, order, false);
  SetBillboard(billboardType, billboardOffset, true);
}

void VfxObject::SetConstraint(E_CONSTRAINT_TYPE type, const Ref<Entity>& parent, Controller controller,
                              const Vector3& position, const Vector3& rotationEuler, const Vector3& scale,
                              E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset) {
  SetConstraint(type, parent, std::move(controller), position, Quaternion::FromEulerDegrees(rotationEuler), scale, order,
                billboardType, billboardOffset);
}

void VfxObject::SetOffsets(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                           E_OFFSET_ORDER order, bool shouldUpdateTransform) {
  m_PositionOffset = position;
  m_RotatinoOffset = rotation;
  // A scale of 0 on an axis reads as not set, so an effect cannot be flattened through its offset.
  m_ScaleOffset = ReplaceZeroWithOne(scale);
  m_OffsetOrder = order;
  if (shouldUpdateTransform) FollowConstraintTarget();
}

void VfxObject::SetOffsets(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                           E_OFFSET_ORDER order) {
  SetOffsets(position, rotation, scale, order, true);
}

void VfxObject::SetOffsets(const Vector3& position, const Vector3& rotationEuler, const Vector3& scale,
                           E_OFFSET_ORDER order) {
  SetOffsets(position, Quaternion::FromEulerDegrees(rotationEuler), scale, order, true);
}

void VfxObject::SetOffsets(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                           E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset) {
  // Stores without placing, because the billboard call that follows places once for both.
  SetOffsets(position, rotation, scale, order, false);
  SetBillboard(billboardType, billboardOffset, true);
}

void VfxObject::SetOffsets(const Vector3& position, const Vector3& rotationEuler, const Vector3& scale,
                           E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset) {
  SetOffsets(position, Quaternion::FromEulerDegrees(rotationEuler), scale, order, billboardType, billboardOffset);
}

void VfxObject::SetBillboard(E_BILLBOARD_TYPE type, float offset, bool shouldUpdateTransform) {
  m_BillboardType = type;
  m_BillboardOffset = offset;
  if (shouldUpdateTransform) FollowConstraintTarget();
}

void VfxObject::SetBillboard(E_BILLBOARD_TYPE type, float offset) { SetBillboard(type, offset, true); }

void VfxObject::IgnoreParentRotation(bool /*flag*/) { m_RotationConstraintTarget = nullptr; }

// Works on each axis by itself: (0, 2, 0) becomes (1, 2, 1).
Vector3 VfxObject::ReplaceZeroWithOne(Vector3 vector) {
  if (vector.x == 0.0f) vector.x = 1.0f;
  if (vector.y == 0.0f) vector.y = 1.0f;
  if (vector.z == 0.0f) vector.z = 1.0f;
  return vector;
}

void VfxObject::FollowConstraintTarget() {
  // A target that was destroyed gives null here and counts like none: origin, unit scale and
  // identity rotation take its place.
  const auto position_target = m_PositionConstraintTarget.Lock();
  const auto rotation_target = m_RotationConstraintTarget.Lock();
  Vector3 p = position_target ? position_target->GetTransform().Position() : Vector3::Zero();
  // Takes the target's own local scale, so scaling on the target's ancestors does not reach the
  // effect.
  Vector3 s = position_target && !m_IsIgnoreParentScale ? position_target->GetTransform().LocalScale() : Vector3::One();
  Quaternion r = rotation_target ? rotation_target->GetTransform().Rotation() : Quaternion::Identity();
  // The order decides whether the position offset is turned and scaled by the effect's own
  // offsets. Take an offset of (0, 0, 1), a half turn about y, a scale of 2 and no targets:
  // ROTATION_POSITION ends at (0, 0, -2), POSITION_ROTATION at (0, 0, 1). The final rotation and
  // scale are the same either way.
  switch (m_OffsetOrder) {
    case E_OFFSET_ORDER::ROTATION_POSITION:
      r = r * m_RotatinoOffset;
      s = Multiply(s, m_ScaleOffset);
      p = p + r * Multiply(s, m_PositionOffset);
      break;
    case E_OFFSET_ORDER::POSITION_ROTATION:
      p = p + r * Multiply(s, m_PositionOffset);
      r = r * m_RotatinoOffset;
      s = Multiply(s, m_ScaleOffset);
      break;
  }
  Vector3 shift = Vector3::Zero();
  if (m_BillboardType != E_BILLBOARD_TYPE::NONE) {
    const auto system = VfxSystem::GetInstance().Lock();
    const Quaternion camera = system ? system->GetCameraRotation(p) : Quaternion::Identity();
    // Moves along the camera's negative z axis: with an identity camera an offset of 0.5 shifts
    // the effect by -0.5 in z. The shift is kept apart from p, so it is neither turned nor scaled
    // by the offsets.
    shift = (camera * Vector3{0.0f, 0.0f, -1.0f}) * m_BillboardOffset;
    // POSITION_ONLY keeps the rotation worked out above and takes only the shift.
    if (m_BillboardType == E_BILLBOARD_TYPE::BILLBOARD) r = MathExt::LookAtZ(r, -MathExt::GetAxisZ(camera));
  }
  auto& transform = GetTransform();
  transform.SetRotation(r);
  transform.SetPosition(p + shift);
  transform.SetLocalScale(s);
}

// --- renderers

void VfxObject::CacheRenderers() {
  // Collected once: renderers added to the tree later are not picked up. The optional tells a tree
  // not yet searched from one without renderers.
  if (m_ParticleSystems) return;
  m_ParticleSystems.emplace();
  Walk(GetEntity(), [&](Entity& e) {
    for (auto& renderer : e.FindComponents<engine::ParticleRenderer>()) m_ParticleSystems->push_back(renderer);
  });
}

void VfxObject::SetLayer(int layer) {
  // Does nothing until CacheRenderers has run. Afterwards only entities that carry a particle
  // renderer change layer, not the rest of the tree.
  if (!m_ParticleSystems) return;
  for (const auto& renderer : *m_ParticleSystems)
    if (const auto live = renderer.Lock()) live->GetEntity().SetLayer(layer);
}

void VfxObject::SetSortingOrder(int sortingLayerId) {
  if (!m_ParticleSystems) return;
  // The number reaches each renderer as a sorting layer id, not as an order within a layer.
  for (const auto& renderer : *m_ParticleSystems)
    if (const auto live = renderer.Lock()) live->SetSortingLayerId(sortingLayerId);
}

}  // namespace vemlo
