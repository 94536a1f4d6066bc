/*
 * Turns ints and floats into text, the plain overloads through std::to_chars and the formatted
 * ones through snprintf. A caller's format passes CheckedConversion before Printed hands it to
 * snprintf, so the conversion matches the one argument supplied. Float results end in Localised,
 * which puts in the separator held by DefaultProvider.
 */
#include "foundation/util/StringUtil.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <locale>
#include <string_view>

#include "engine/Errors.h"

namespace vemlo {

namespace {

// Checks a one-value conversion and returns it with its leading %.
std::string CheckedConversion(const std::string& format, std::string_view conversions) {
  std::string_view spec(format);
  if (!spec.empty() && spec.front() == '%') spec.remove_prefix(1);
  std::size_t i = 0;
  const auto digits = [&] {
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') ++i;
  };
  while (i < spec.size() && std::string_view("-+ #0").find(spec[i]) != std::string_view::npos) ++i;
  digits();
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    digits();
  }
  // Exactly one character must be left, and it must be an allowed conversion letter. The length
  // test comes first so that spec[i] is read only where it exists: 8.3e stops at i = 3 of 4 and
  // passes, while 05 stops at i = 2 of 2 and throws.
  if (i + 1 != spec.size() || conversions.find(spec[i]) == std::string_view::npos)
    throw engine::FormatError("Format specifier was invalid: " + format);
  std::string conversion("%");
  conversion.append(spec);
  return conversion;
}

std::string Localised(std::string text) {
  const char separator = StringUtil::DefaultProvider().DecimalSeparator;
  if (separator != '.')
    for (char& c : text)
      if (c == '.') c = separator;
  return text;
}

template <class V>
std::string Printed(const std::string& conversion, V value) {
  std::array<char, 128> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), conversion.c_str(), value);
  if (n < 0) throw engine::FormatError("Format specifier was invalid: " + conversion);
  // The count from snprintf leaves out the terminating null, so a result of exactly 128 characters
  // does not fit; it is printed again into a string of 129, which is then cut back to 128.
  if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
  std::string wide(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(wide.data(), wide.size(), conversion.c_str(), value);
  wide.resize(static_cast<std::size_t>(n));
  return wide;
}

}  // namespace

const StringUtil::NumberFormat& StringUtil::DefaultProvider() {
  static const NumberFormat ms_DefaultProvider{std::use_facet<std::numpunct<char>>(std::locale()).decimal_point()};
  return ms_DefaultProvider;
}

std::string StringUtil::ToStringFast(int value) {
  std::array<char, 16> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return std::string(buffer.data(), end);
}

std::string StringUtil::ToStringFast(int value, const std::string& format) {
  return Printed(CheckedConversion(format, "di"), value);
}

std::string StringUtil::ToStringFast(float value) {
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  // std::to_chars writes a point whatever the locale, hence the replacement afterwards.
  return Localised(std::string(buffer.data(), end));
}

std::string StringUtil::ToStringFast(float value, const std::string& format) {
  return Localised(Printed(CheckedConversion(format, "fFeEgG"), static_cast<double>(value)));
}

}  // namespace vemlo
