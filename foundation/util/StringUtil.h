#pragma once
// Numbers as text without a per-call locale look-up: the number format (its decimal separator) is
// taken once, from the global locale, the first time the class is used.
//
// A format, when given, is one printf-style conversion for the value and nothing else:
// flags (-+ #0), width, .precision, then d or i for an int, f F e E g G for a float ("05d", ".2f",
// "%8.3e"; the leading % is optional). Anything else raises FormatError, so a format can never read
// arguments that are not there.

#include <string>

namespace vemlo {

class StringUtil {
 public:
  struct NumberFormat {
    char DecimalSeparator = '.';
  };

  [[nodiscard]] static std::string ToStringFast(int value);
  [[nodiscard]] static std::string ToStringFast(int value, const std::string& format);
  // The shortest text that reads back as the same float.
  [[nodiscard]] static std::string ToStringFast(float value);
  [[nodiscard]] static std::string ToStringFast(float value, const std::string& format);

  [[nodiscard]] static const NumberFormat& DefaultProvider();
};

}  // namespace vemlo
