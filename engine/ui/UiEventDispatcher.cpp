/*
 * Turns the frame's touches or mouse state into pointer events on UI elements. In each UiEvents
 * pass, Process first refreshes and lays out the roots, because the raycasts test their
 * rectangles, then feeds the pointers to ProcessPointer and last hands typed text to the selected
 * control. A pointer's state lives from its first sample until it comes up or is cancelled; Press
 * chooses the targets, and Move and Release work with those. Events reach the components through
 * Send.
 */
#include "engine/ui/UiEventDispatcher.h"

#include <algorithm>
#include <tuple>

#include "engine/Entity.h"
#include "engine/Errors.h"
#include "engine/camera/Camera.h"
#include "engine/input/Input.h"
#include "engine/ui/UiControl.h"
#include "engine/ui/UiGraphic.h"
#include "engine/ui/UiGroup.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiMask.h"
#include "engine/ui/UiRoot.h"

namespace engine {

namespace {

constexpr int kMousePointerId = -1;

// The graphics of a root in drawing order: depth first, parents before children, siblings in order.
void CollectGraphics(const Entity& entity, std::vector<UiGraphic*>& out) {
  // An inactive entity takes its whole subtree out of hit testing.
  if (!entity.SelfActive()) return;
  for (const auto& component : entity.Components())
    if (auto* graphic = dynamic_cast<UiGraphic*>(component.get()); graphic && !graphic->IsDestroyed())
      out.push_back(graphic);
  for (std::size_t i = 0; i < entity.ChildCount(); ++i)
    if (const auto child = entity.Child(i).Lock()) CollectGraphics(*child, out);
}

IPointerReceiver* ReceiverOf(Component& component, PointerEventKind kind) {
  auto* receiver = dynamic_cast<IPointerReceiver*>(&component);
  if (!receiver || component.IsDestroyed() || !component.ReceivesCallbacks()) return nullptr;
  return receiver->ReceivesPointer(kind) ? receiver : nullptr;
}

}  // namespace

// The search begins at the start entity itself, so a click on a label inside a button finds the
// button. An empty start gives an empty result.
Ref<Entity> FindPointerReceiver(const Ref<Entity>& start, PointerEventKind kind) {
  const auto first = start.Lock();
  for (Entity* e = first.get(); e; e = e->ParentPointer())
    for (const auto& component : e->Components())
      if (ReceiverOf(*component, kind)) return RefTo(e);
  return {};
}

UiEventDispatcher::UiEventDispatcher(World& world) : world_(world), input_(world.Service<Input>()) {
  pass_ = world_.AddPass(FramePhase::UiEvents, [this] { Process(); });
}

// The pass holds a pointer to this object, so it must not outlive it.
UiEventDispatcher::~UiEventDispatcher() { world_.RemovePass(pass_); }

UiEventDispatcher& UiEventDispatcher::Current() { return World::Current().Service<UiEventDispatcher>(); }

void UiEventDispatcher::SetDragThreshold(float pixels) {
  // Written as a negation so that NaN is refused too.
  if (!(pixels >= 0.0f)) throw ArgumentOutOfRangeError("The drag threshold cannot be negative.");
  drag_threshold_ = pixels;
}

void UiEventDispatcher::AddRoot(const Ref<UiRoot>& root) {
  // Dropping an earlier entry first keeps each root in the list once, and adding it again makes it
  // the latest. References to roots that are gone are cleared out along the way.
  std::erase_if(roots_, [&](const Ref<UiRoot>& r) { return !r || r == root; });
  roots_.push_back(root);
}

void UiEventDispatcher::RemoveRoot(const Ref<UiRoot>& root) {
  std::erase_if(roots_, [&](const Ref<UiRoot>& r) { return !r || r == root; });
}

std::vector<std::shared_ptr<UiRoot>> UiEventDispatcher::OrderedRoots() const {
  std::vector<std::shared_ptr<UiRoot>> roots;
  for (auto r = roots_.rbegin(); r != roots_.rend(); ++r)  // later roots first among equals
    if (auto root = r->Lock(); root && root->ReceivesCallbacks()) roots.push_back(std::move(root));
  // Topmost first: overlays over camera roots; overlays by sort order; camera roots by their camera's
  // depth, then sort order, then nearer planes first. Among equals the later root is on top.
  const auto rank = [](const UiRoot& root) {
    const Camera* camera = root.EventCamera();
    if (!camera) return std::make_tuple(1, 0.0f, root.DrawOrder(), 0.0f);
    // The distance is negated because higher ranks come first: a plane at distance 5 ranks -5,
    // above one at 10 with -10.
    return std::make_tuple(0, camera->Depth(), root.DrawOrder(), -root.CameraDistance());
  };
  // The sort has to be stable, or equal roots would lose the later-first order they were collected
  // in.
  std::stable_sort(roots.begin(), roots.end(), [&](const auto& a, const auto& b) { return rank(*a) > rank(*b); });
  return roots;
}

std::vector<UiEventDispatcher::Hit> UiEventDispatcher::RaycastEvery(const Vector2& screen_point) const {
  std::vector<Hit> hits;
  std::vector<UiGraphic*> graphics;
  for (const auto& root : OrderedRoots()) {
    const Camera* camera = root->EventCamera();
    if (camera && !camera->ViewportPixels().Contains(screen_point)) continue;
    graphics.clear();
    CollectGraphics(root->GetEntity(), graphics);
    // Walks against the drawing order: what is drawn last lies on top. With the roots already
    // sorted topmost first, the first hit is the one Raycast wants.
    for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
      UiGraphic& graphic = **it;
      if (!graphic.HitTestable() || !graphic.ReceivesCallbacks()) continue;
      const UiRect& rect = graphic.Rect();
      const auto world_point = rect.WorldPointAt(screen_point, camera);
      if (!world_point || !rect.ContainsScreenPoint(screen_point, camera)) continue;
      if (!UiGroup::AllowsHits(graphic.GetEntity())) continue;
      if (!UiMask::PassesMasks(graphic.GetEntity(), screen_point, camera)) continue;
      hits.push_back({RefTo(&graphic), Ref<UiRoot>(root), *world_point});
    }
  }
  return hits;
}

std::optional<UiEventDispatcher::Hit> UiEventDispatcher::Raycast(const Vector2& screen_point) const {
  auto hits = RaycastEvery(screen_point);
  if (hits.empty()) return std::nullopt;
  return std::move(hits.front());
}

void UiEventDispatcher::SetSelected(const Ref<UiControl>& control) {
  if (control == selected_) return;
  const auto previous = selected_.Lock();
  // Stored before the hooks run, because OnDeselected may itself select something. The comparison
  // further down then fails, and the outdated choice is not marked as selected.
  selected_ = control;
  // A control that was disabled has already cleared its flag and run its own hook, so it is not
  // told twice.
  if (previous && previous->selected_) {
    previous->selected_ = false;
    World::GuardHook(*previous, "OnDeselected", [&] { previous->OnDeselected(); });
  }
  if (const auto next = control.Lock(); next && selected_ == control) {
    next->selected_ = true;
    World::GuardHook(*next, "OnSelected", [&] { next->OnSelected(); });
  }
}

// --- the pass

void UiEventDispatcher::Process() {
  for (const auto& root : OrderedRoots()) {
    root->Refresh();
    UiLayout::Rebuild(root->GetEntity());
  }

  // Every pointer that gets a sample below is marked as seen again; those left unmarked have
  // vanished.
  for (auto& [id, state] : pointers_) state.seen = false;
  // While there are touches the mouse is not read, so a mouse press in progress counts as vanished
  // and is cancelled.
  if (input_.CountTouches() > 0) {
    for (const Touch& touch : input_.Touches()) {
      switch (touch.state) {
        case TouchState::Pressed: ProcessPointer(touch.finger_id, touch.position, Sample::Down); break;
        case TouchState::Dragged:
        case TouchState::Held: ProcessPointer(touch.finger_id, touch.position, Sample::Held); break;
        case TouchState::Lifted: ProcessPointer(touch.finger_id, touch.position, Sample::Up); break;
        case TouchState::Cancelled: ProcessPointer(touch.finger_id, touch.position, Sample::Cancel); break;
      }
    }
  } else if (input_.MouseDown(0) || input_.MouseHeld(0) || input_.MouseUp(0)) {
    const Vector2 position = input_.CursorPosition();
    // These are separate tests, not alternatives: a button that goes down and up within one frame
    // yields a press and then a release.
    if (input_.MouseDown(0)) ProcessPointer(kMousePointerId, position, Sample::Down);
    if (input_.MouseHeld(0)) ProcessPointer(kMousePointerId, position, Sample::Held);
    if (input_.MouseUp(0)) ProcessPointer(kMousePointerId, position, Sample::Up);
  }
  // A pointer that vanished without coming up is canceled.
  std::vector<int> vanished;
  for (const auto& [id, state] : pointers_)
    if (!state.seen) vanished.push_back(id);
  // The ids were gathered first because ProcessPointer erases from the map, which must not happen
  // while looping over it.
  for (const int id : vanished) ProcessPointer(id, pointers_.at(id).data.position, Sample::Cancel);

  if (const auto control = selected_.Lock()) {
    // A selected control that no longer receives callbacks loses the selection instead of getting
    // the text.
    if (!control->ReceivesCallbacks()) {
      SetSelected(nullptr);
    } else if (!input_.TypedText().empty() || input_.SubmitPressed()) {
      World::GuardHook(*control, "OnTextInput",
                       [&] { control->OnTextInput(input_.TypedText(), input_.SubmitPressed()); });
    }
  }
}

void UiEventDispatcher::ProcessPointer(int pointer_id, const Vector2& position, Sample sample) {
  auto it = pointers_.find(pointer_id);
  if (it == pointers_.end()) {
    // Nothing was pressed for an unknown pointer, so there is nothing to cancel.
    if (sample == Sample::Cancel) return;
    // A pointer first seen coming up went down and up within one frame.
    PointerState fresh;
    fresh.data.pointer_id = pointer_id;
    fresh.data.position = position;
    fresh.data.press_position = position;
    it = pointers_.emplace(pointer_id, std::move(fresh)).first;
    Press(it->second);
  } else {
    PointerData& data = it->second.data;
    // Must come before the position is overwritten. A second sample at the same position in one
    // frame leaves a delta of zero.
    data.delta = position - data.position;
    data.position = position;
  }
  it->second.seen = true;
  if (sample == Sample::Held || sample == Sample::Down) {
    Move(it->second);
  } else {
    Release(it->second, sample == Sample::Cancel);
    // Forgetting the state lets the same id begin with a fresh press next time.
    pointers_.erase(pointer_id);
  }
}

// Updates what lies under the pointer and returns its root. Press alone keeps that root, so a
// pointer that wanders over another root still reports the camera of the UI it pressed.
Ref<UiRoot> UiEventDispatcher::UpdateHit(PointerState& state) const {
  const auto hit = Raycast(state.data.position);
  state.data.hit = hit ? hit->graphic->EntityRef() : Ref<Entity>();
  return hit ? hit->root : Ref<UiRoot>();
}

// Looked up anew before events are sent, since the root may be gone or its camera changed since
// the press.
void UiEventDispatcher::RefreshCamera(PointerState& state) const {
  const auto root = state.root.Lock();
  state.data.camera = root ? root->EventCamera() : nullptr;
}

void UiEventDispatcher::Press(PointerState& state) {
  PointerData& data = state.data;
  state.root = UpdateHit(state);
  RefreshCamera(state);

  // The control pressed becomes the selected one; pressing anything else deselects.
  Ref<UiControl> control;
  const auto hit_entity = data.hit.Lock();
  // Controls that refuse input are passed over, so one further up the parents can still be
  // selected.
  for (const Entity* e = hit_entity.get(); e && !control; e = e->ParentPointer())
    if (auto found = e->FindComponent<UiControl>(); found && found->TakesInputNow()) control = found;
  SetSelected(control);

  state.click_target = FindPointerReceiver(data.hit, PointerEventKind::Click);
  const Ref<Entity> press_target = FindPointerReceiver(data.hit, PointerEventKind::Press);
  // An element that takes clicks but no presses, such as a dropdown, is still recorded as the
  // press target. It gets no Press event, as only a real press receiver is sent one below.
  data.press_target = press_target ? press_target : state.click_target;
  state.eligible_for_click = true;
  data.drag_target = FindPointerReceiver(data.hit, PointerEventKind::DragBegin);
  // Lets an element that listens to Drag but not to DragBegin be dragged as well.
  if (!data.drag_target) data.drag_target = FindPointerReceiver(data.hit, PointerEventKind::Drag);
  if (press_target) Send(press_target, PointerEventKind::Press, data);
}

void UiEventDispatcher::Move(PointerState& state) {
  PointerData& data = state.data;
  UpdateHit(state);
  RefreshCamera(state);
  if (!data.drag_target) return;
  // Measured from where the pointer went down, not from the last frame: with a threshold of 10,
  // moving by (6, 8) has length 10 and starts the drag. A threshold of 0 starts it at the first
  // Move, even without movement.
  if (!data.dragging && (data.position - data.press_position).Length() >= drag_threshold_) {
    data.dragging = true;
    state.eligible_for_click = false;  // a drag is never a click
    if (data.press_target != data.drag_target) {
      // A drag that is not the pressed element's own takes the press away from it.
      if (data.press_target) Send(data.press_target, PointerEventKind::Release, data);
      // Cleared so that Release does not send a second Release event to it.
      data.press_target = nullptr;
    }
    Send(data.drag_target, PointerEventKind::DragBegin, data);
  }
  // Follows DragBegin in the same call if the pointer moved since its last sample; a pointer held
  // still sends no Drag.
  if (data.dragging && data.delta.LengthSquared() > 0.0f) Send(data.drag_target, PointerEventKind::Drag, data);
}

// The order is fixed: the last movement, then Release, Click and DragEnd. A cancelled pointer
// skips only the click, so pressed and dragged elements still learn that it ended.
void UiEventDispatcher::Release(PointerState& state, bool canceled) {
  PointerData& data = state.data;
  UpdateHit(state);
  RefreshCamera(state);
  if (data.dragging && data.delta.LengthSquared() > 0.0f) Send(data.drag_target, PointerEventKind::Drag, data);
  if (data.press_target) Send(data.press_target, PointerEventKind::Release, data);
  // Compares receivers, not graphics: going down on a button's label and coming up on its
  // background still clicks the button.
  if (!canceled && state.eligible_for_click && state.click_target &&
      FindPointerReceiver(data.hit, PointerEventKind::Click) == state.click_target)
    Send(state.click_target, PointerEventKind::Click, data);
  if (data.dragging) Send(data.drag_target, PointerEventKind::DragEnd, data);
}

bool UiEventDispatcher::Send(const Ref<Entity>& target, PointerEventKind kind, PointerData& data) {
  const auto entity = target.Lock();
  if (!entity) return false;
  // A snapshot: handlers may add or remove components.
  const auto components = entity->Components();
  bool received = false;
  for (const auto& component : components) {
    // Asked again for each component, because an earlier handler may have destroyed or disabled
    // this one.
    IPointerReceiver* receiver = ReceiverOf(*component, kind);
    if (!receiver) continue;
    received = true;
    World::GuardHook(*component, PointerEventKindName(kind), [&] { receiver->OnPointer(kind, data); });
  }
  return received;
}

}  // namespace engine
