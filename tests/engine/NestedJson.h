#pragma once
// JSON texts nested as deep as a test needs, for the readers held to the content limits. The
// deep inputs are built in code, so the tests carry no large fixtures.

#include <cstddef>
#include <string>

namespace engine::testing {

// `levels` containers, each holding the next, around `inner`: NestedJson(2, "[", "]") is "[[0]]",
// NestedJson(2, "{\"a\":", "}") is {"a":{"a":0}}.
inline std::string NestedJson(std::size_t levels, const std::string& open, const std::string& close, const std::string& inner = "0") {
  std::string text;
  text.reserve(levels * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// `levels` arrays, each holding the next, around a 0.
inline std::string NestedArrays(std::size_t levels) { return NestedJson(levels, "[", "]"); }

}  // namespace engine::testing
