#pragma once
// The instance of an effect's template (or end template) that an effect object plays: every entity
// below it carries a VfxClip, and the sub-object has finished once all its clips have. Owned by the
// effect object's entity, under which it sits.

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "presentation/effects/VfxClip.h"
#include "presentation/effects/VfxObject.h"

namespace vemlo {

class VfxObject::VfxSubObject : public engine::Component {
 public:
  enum class E_PHASE : std::int32_t { PLAYING = 0, FINISHED = 1 };

  // A clip on every entity below this one (inactive ones included, depth first, parents before
  // children; this entity excluded), each initialised; then this entity is deactivated.
  void SetupVfxClips();
  void UpdateVfxSubObject(float seconds);
  void Play();
  void Stop();
  void ForceStop();
  [[nodiscard]] bool IsFinished() const noexcept { return m_Phase == E_PHASE::FINISHED; }
  [[nodiscard]] E_PHASE GetPhase() const noexcept { return m_Phase; }
  [[nodiscard]] std::vector<engine::Ref<VfxClip>> GetClips() const;

 private:
  E_PHASE m_Phase = E_PHASE::PLAYING;
  // Held rather than referred to, so a play or a step asks each clip only whether it was destroyed.
  std::vector<std::shared_ptr<VfxClip>> m_VfxClips;
};

}  // namespace vemlo
