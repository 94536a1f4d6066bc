#pragma once
// Automatic layout: linear layouts that line their children up along one axis, and size fitters that
// give an element the size its content prefers. The UI event pass rebuilds the layout of every UI root
// once per frame, before the pointer is looked at; Rebuild does the same on demand.

#include <array>

#include "engine/Component.h"
#include "engine/math/Vector2.h"
#include "engine/ui/UiText.h"

namespace engine {

enum class LayoutAxis { Horizontal, Vertical };

struct UiPadding {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

class UiLayout {
 public:
  // Fits every size fitter below and on `root` (children first), then arranges every linear layout
  // (parents first). Inactive subtrees are left as they are.
  static void Rebuild(Entity& root);
  // The size an element prefers: its layout's preferred size, else the largest preferred size of its
  // graphics, else zero.
  [[nodiscard]] static Vector2 PreferredSizeOf(const Entity& entity);
};

class UiLinearLayout final : public Component {
 public:
  explicit UiLinearLayout(LayoutAxis axis = LayoutAxis::Horizontal) noexcept : axis_(axis) {}

  [[nodiscard]] LayoutAxis Axis() const noexcept { return axis_; }
  void SetAxis(LayoutAxis axis) noexcept { axis_ = axis; }
  [[nodiscard]] const UiPadding& Padding() const noexcept { return padding_; }
  void SetPadding(const UiPadding& padding) noexcept { padding_ = padding; }
  [[nodiscard]] float Spacing() const noexcept { return spacing_; }
  void SetSpacing(float spacing) noexcept { spacing_ = spacing; }
  [[nodiscard]] TextAlign ChildAnchor() const noexcept { return alignment_; }
  void SetChildAnchor(TextAlign alignment) noexcept { alignment_ = alignment; }
  // Whether the layout sets its children's widths and heights (to their preferred sizes), and whether
  // children share the room that is left (as larger sizes when controlled, as larger cells otherwise).
  [[nodiscard]] bool SizesChildWidth() const noexcept { return control_[0]; }
  [[nodiscard]] bool SizesChildHeight() const noexcept { return control_[1]; }
  [[nodiscard]] bool StretchesChildWidth() const noexcept { return expand_[0]; }
  [[nodiscard]] bool StretchesChildHeight() const noexcept { return expand_[1]; }
  void SetSizesChildren(bool width, bool height) noexcept { control_ = {width, height}; }
  void SetStretchesChildren(bool width, bool height) noexcept { expand_ = {width, height}; }

  // Padding, the children's sizes and the spacing between them.
  [[nodiscard]] Vector2 PreferredSize() const;
  // Places (and, where controlled, sizes) the active children that have rectangles.
  void Arrange();

 protected:
  void OnCreated() override;

 private:
  [[nodiscard]] Vector2 ChildSize(const Entity& child) const;

  LayoutAxis axis_;
  UiPadding padding_;
  float spacing_ = 0.0f;
  TextAlign alignment_ = TextAlign::TopLeft;
  std::array<bool, 2> control_{false, false};
  std::array<bool, 2> expand_{false, false};
};

enum class FitMode { Keep, Preferred };

class UiSizeFitter final : public Component {
 public:
  [[nodiscard]] FitMode WidthFit() const noexcept { return horizontal_; }
  [[nodiscard]] FitMode HeightFit() const noexcept { return vertical_; }
  void SetFit(FitMode horizontal, FitMode vertical) noexcept {
    horizontal_ = horizontal;
    vertical_ = vertical;
  }
  // Sizes the rectangle to the preferred size along the fitted axes.
  void Fit();

 protected:
  void OnCreated() override;

 private:
  FitMode horizontal_ = FitMode::Keep;
  FitMode vertical_ = FitMode::Keep;
};

}  // namespace engine
