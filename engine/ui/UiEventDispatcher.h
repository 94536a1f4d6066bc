#pragma once
// The UI event system of a world: in the frame's UI event pass it brings every UI root up to date,
// rebuilds their layouts, and turns the input's touches (or the mouse, when no finger is down) into
// pointer events for the topmost raycast-target graphic under each pointer (see PointerEvents.h). It
// also keeps the selected control, which gets the text typed on the keyboard.
//
// Made on first use (a UI root makes it); tests and the scripted player press buttons by touching the
// screen where they are.

#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/World.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class Input;
class UiControl;
class UiGraphic;
class UiRoot;

class UiEventDispatcher {
 public:
  static constexpr float kDefaultDragThreshold = 10.0f;

  struct Hit {
    Ref<UiGraphic> graphic;
    Ref<UiRoot> root;
    Vector3 world_position;
  };

  explicit UiEventDispatcher(World& world);
  ~UiEventDispatcher();
  UiEventDispatcher(const UiEventDispatcher&) = delete;
  UiEventDispatcher& operator=(const UiEventDispatcher&) = delete;

  // The dispatcher of the current world.
  [[nodiscard]] static UiEventDispatcher& Current();

  // Pixels a pointer must move from where it went down before a drag starts; not negative.
  [[nodiscard]] float DragThreshold() const noexcept { return drag_threshold_; }
  void SetDragThreshold(float pixels);

  // Every raycast-target graphic under a screen point, topmost first: active and enabled, inside its
  // rectangle and inside every mask above it, and not in a group that lets raycasts through.
  [[nodiscard]] std::vector<Hit> RaycastEvery(const Vector2& screen_point) const;
  [[nodiscard]] std::optional<Hit> Raycast(const Vector2& screen_point) const;

  [[nodiscard]] Ref<UiControl> Selected() const noexcept { return selected_; }
  // Deselects the selected control (if another) and selects this one (none: only deselects).
  void SetSelected(const Ref<UiControl>& control);

  // The UI event pass.
  void Process();

  // The roots whose UI takes part, in the order they were enabled (UI roots register themselves).
  void AddRoot(const Ref<UiRoot>& root);
  void RemoveRoot(const Ref<UiRoot>& root);

 private:
  enum class Sample { Down, Held, Up, Cancel };
  struct PointerState {
    PointerData data;
    Ref<Entity> click_target;
    Ref<UiRoot> root;
    bool eligible_for_click = true;
    bool seen = false;
  };

  void ProcessPointer(int pointer_id, const Vector2& position, Sample sample);
  void Press(PointerState& state);
  void Move(PointerState& state);
  void Release(PointerState& state, bool canceled);
  // Looks up what lies under the pointer now; returns the root of the graphic hit.
  Ref<UiRoot> UpdateHit(PointerState& state) const;
  // The camera of the root the pointer went down on, for this frame's events.
  void RefreshCamera(PointerState& state) const;
  [[nodiscard]] std::vector<std::shared_ptr<UiRoot>> OrderedRoots() const;
  // Sends an event to the receivers of the entity picked for it; false when nothing received it.
  bool Send(const Ref<Entity>& target, PointerEventKind kind, PointerData& data);

  World& world_;
  Input& input_;
  World::PassId pass_ = 0;
  float drag_threshold_ = kDefaultDragThreshold;
  std::vector<Ref<UiRoot>> roots_;
  std::unordered_map<int, PointerState> pointers_;
  Ref<UiControl> selected_;
};

// The nearest entity, from `start` upwards, with an active and enabled component that receives
// `kind`; none when there is none.
[[nodiscard]] Ref<Entity> FindPointerReceiver(const Ref<Entity>& start, PointerEventKind kind);

}  // namespace engine
