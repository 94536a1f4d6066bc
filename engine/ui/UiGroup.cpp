/*
 * Answers what the groups around an entity allow by walking from the entity up through its
 * ancestors and folding the settings of each active, enabled group into one result. Alphas
 * multiply along the whole way, while the two flags stop the walk at the first refusal.
 */
#include "engine/ui/UiGroup.h"

#include "engine/Entity.h"
#include "engine/math/Scalar.h"

namespace engine {

std::shared_ptr<Component> UiGroup::OnClone() const {
  auto copy = std::make_shared<UiGroup>();
  copy->alpha_ = alpha_;
  copy->accepts_input_ = accepts_input_;
  copy->blocks_raycasts_ = blocks_raycasts_;
  return copy;
}

namespace {

// Calls `visit` with every active, enabled group on `entity` and its ancestors, nearest first, until
// it returns false.
template <class F>
void ForEachGroup(const Entity& entity, F&& visit) {
  for (const Entity* e = &entity; e; e = e->ParentPointer())
    for (const auto& component : e->Components()) {
      const auto* group = dynamic_cast<const UiGroup*>(component.get());
      if (group && !group->IsDestroyed() && group->ReceivesCallbacks() && !visit(*group)) return;
    }
}

}  // namespace

void UiGroup::SetAlpha(float alpha) noexcept { alpha_ = math::ClampUnit(alpha); }

float UiGroup::CombinedAlpha(const Entity& entity) {
  float alpha = 1.0f;
  // Returning true keeps the walk going to the top: groups of 0.5 and 0.5 give 0.25, and no group
  // gives 1.
  ForEachGroup(entity, [&](const UiGroup& g) {
    alpha *= g.Alpha();
    return true;
  });
  return alpha;
}

bool UiGroup::AllowsInteraction(const Entity& entity) {
  bool allowed = true;
  // The assignment is also the visitor's answer, so a false flag both sets the result and ends the
  // walk.
  ForEachGroup(entity, [&](const UiGroup& g) { return allowed = g.AcceptsInput(); });
  return allowed;
}

bool UiGroup::AllowsHits(const Entity& entity) {
  bool allowed = true;
  ForEachGroup(entity, [&](const UiGroup& g) { return allowed = g.BlocksHits(); });
  return allowed;
}

}  // namespace engine
