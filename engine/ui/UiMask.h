#pragma once
// Clips what lies below it to its own rectangle: nothing outside it is drawn or hit by the pointer.
// Its own graphic can be hidden so that only the clipping remains.

#include "engine/Component.h"
#include "engine/math/Vector2.h"

namespace engine {

class Camera;

class UiMask final : public Component {
 public:
  [[nodiscard]] bool ShowsGraphic() const noexcept { return shows_graphic_; }
  void SetShowsGraphic(bool shows) noexcept { shows_graphic_ = shows; }

  // Whether a screen point survives every active mask on `entity` and above it.
  [[nodiscard]] static bool PassesMasks(const Entity& entity, const Vector2& screen_point, const Camera* camera);

 protected:
  void OnCreated() override;

 private:
  bool shows_graphic_ = true;
};

}  // namespace engine
