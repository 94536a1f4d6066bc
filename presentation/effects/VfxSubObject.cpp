/*
 * Plays one instance of a template by driving a clip on each entity below it. Setup builds the
 * clip list, Play activates the entity and starts the clips, and the update steps them until all
 * report finished, then deactivates the entity. Stop and ForceStop only pass the order on to the
 * clips: the phase changes in a later update.
 */
#include "presentation/effects/VfxSubObject.h"

namespace vemlo {

namespace {
void CollectBelow(const engine::Entity& entity, std::vector<engine::Ref<engine::Entity>>& out) {
  for (std::size_t i = 0; i < entity.ChildCount(); ++i) {
    const auto child = entity.Child(i);
    out.push_back(child);
    CollectBelow(*child.Get(), out);
  }
}
}  // namespace

void VfxObject::VfxSubObject::SetupVfxClips() {
  m_VfxClips.clear();
  std::vector<engine::Ref<engine::Entity>> below;
  CollectBelow(GetEntity(), below);
  m_VfxClips.reserve(below.size());
  for (const auto& entity : below) m_VfxClips.push_back(entity->Add<VfxClip>().Get());
  for (const auto& clip : m_VfxClips) clip->ClipInitialize();
  GetEntity().SetSelfActive(false);
}

void VfxObject::VfxSubObject::UpdateVfxSubObject(float seconds) {
  if (m_Phase != E_PHASE::PLAYING) return;
  // Starts true, so a sub-object without clips, or with all of them destroyed, finishes on its
  // first update.
  bool finished = true;
  for (const auto& clip : m_VfxClips) {
    if (clip->IsDestroyed()) continue;  // an entity destroyed from outside has nothing left to play
    clip->ClipUpdate(seconds);
    // No early exit: a clip still playing must not keep those after it from being stepped.
    finished = clip->IsFinished() && finished;
  }
  if (!finished) return;
  GetEntity().SetSelfActive(false);
  m_Phase = E_PHASE::FINISHED;
}

void VfxObject::VfxSubObject::Play() {
  GetEntity().SetSelfActive(true);
  for (const auto& clip : m_VfxClips)
    if (!clip->IsDestroyed()) clip->Play();
  m_Phase = E_PHASE::PLAYING;
}

void VfxObject::VfxSubObject::Stop() {
  for (const auto& clip : m_VfxClips)
    if (!clip->IsDestroyed()) clip->Stop();
}

void VfxObject::VfxSubObject::ForceStop() {
  for (const auto& clip : m_VfxClips)
    if (!clip->IsDestroyed()) clip->ForceStop();
}

std::vector<engine::Ref<VfxClip>> VfxObject::VfxSubObject::GetClips() const {
  return std::vector<engine::Ref<VfxClip>>(m_VfxClips.begin(), m_VfxClips.end());
}

}  // namespace vemlo
