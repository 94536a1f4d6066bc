#pragma once
// The stage number as text and as a counter: the debug field's parse, and the step to the next stage.

#include <string_view>

namespace game {

class StageNumber {
 public:
  StageNumber() = delete;

  // A decimal 32-bit integer, as the run time's integer parse reads it: white space around it, an
  // optional sign, then digits only ("12abc" is not 12). Other text is a format error; a number
  // beyond 32 bits an argument out-of-range error.
  [[nodiscard]] static int Parse(std::string_view text);
  // The stage after `stageNum`; the last stage the counter can hold stays where it is instead of
  // wrapping round to a negative number.
  [[nodiscard]] static int Next(int stageNum) noexcept;
};

}  // namespace game
