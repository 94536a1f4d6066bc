#pragma once
// A caption under a count that names what it counts, in the singular for exactly one ("1 box",
// "3 boxes"). The game writes only the number; the caption follows it late in each frame, after
// every update that could have changed it.

#include <memory>
#include <string>
#include <tuple>

#include "engine/Component.h"
#include "engine/ui/UiText.h"

namespace game::showcase {

class CountCaption final : public engine::Component {
 public:
  CountCaption() = default;
  CountCaption(engine::Ref<engine::UiText> count, std::string singular, std::string plural)
      : count_(std::move(count)), singular_(std::move(singular)), plural_(std::move(plural)) {}

  // The caption's word for a count's text.
  [[nodiscard]] const std::string& WordFor(const std::string& count) const noexcept {
    return count == "1" ? singular_ : plural_;
  }

  // The fields a clone copies.
  auto Fields() { return std::tie(count_, singular_, plural_); }

 protected:
  void OnLateFrame() override;
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;

 private:
  engine::Ref<engine::UiText> count_;  // the number it names
  std::string singular_;
  std::string plural_;
};

}  // namespace game::showcase
