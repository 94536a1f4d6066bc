#pragma once
// Seeded mutations of content for tests that feed damaged files to readers: byte-level changes for
// any file, and changes that keep text looking like JSON for JSON files. The same seed gives the
// same mutants, so a failure names the seed and the mutant's number and can be run again.
//
// A run uses a fixed seed and a few hundred mutants; VEMLO_MUTATION_SEED and VEMLO_MUTANTS set
// others for a longer search by hand.

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/io/Bytes.h"

namespace engine::testing {

inline std::uint32_t MutationSeed(std::uint32_t fallback) {
  const char* text = std::getenv("VEMLO_MUTATION_SEED");
  return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}
inline int MutantCount(int fallback) {
  const char* text = std::getenv("VEMLO_MUTANTS");
  return text ? std::atoi(text) : fallback;
}

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : random_(seed) {}

  // One to three byte-level changes: bits flipped, bytes set, numbers of 4 or 8 bytes overwritten
  // with values readers trip over, cuts, insertions, copies and removals of runs.
  Bytes Mutate(Bytes bytes) {
    const int changes = 1 + Below(3);
    for (int i = 0; i < changes; ++i) MutateOnce(bytes);
    return bytes;
  }

  // One or two byte-level changes, or (half the time) changes that keep the text JSON-like: brackets opened by the
  // hundred or thousand, numbers past every range, strings and numbers swapped, members and
  // elements copied, removed or emptied, "$type" and "$ref" members put anywhere.
  std::string MutateJson(std::string text) {
    const int changes = 1 + Below(2);
    for (int i = 0; i < changes; ++i) {
      if (Below(2) == 0) {
        Bytes bytes(text.begin(), text.end());
        MutateOnce(bytes);
        text.assign(bytes.begin(), bytes.end());
      } else {
        MutateJsonOnce(text);
      }
    }
    return text;
  }

  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(random_() % n); }

 private:
  void MutateOnce(Bytes& bytes) {
    const auto at = [&] { return bytes.empty() ? std::size_t{0} : Below(static_cast<std::uint32_t>(bytes.size())); };
    switch (Below(9)) {
      case 0:
        if (!bytes.empty()) bytes[at()] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
      case 1:
        if (!bytes.empty()) bytes[at()] = Pick<std::uint8_t>({0x00, 0xff, 0x7f, 0x80, '{', '[', '"', '\\'});
        break;
      case 2: {  // a 32-bit number
        const auto value = Pick<std::uint32_t>({0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 16385u, 4097u,
                                                static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(random_())});
        const auto p = at();
        for (std::size_t i = 0; i < 4 && p + i < bytes.size(); ++i) bytes[p + i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
      }
      case 3: {  // a 64-bit number
        const auto value = Pick<std::uint64_t>({0ull, ~0ull, 1ull << 63, bytes.size(), bytes.size() + 1, 0x100000000ull});
        const auto p = at();
        for (std::size_t i = 0; i < 8 && p + i < bytes.size(); ++i) bytes[p + i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
      }
      case 4:
        bytes.resize(at());
        break;
      case 5: {
        const auto p = at();
        Bytes inserted(1 + Below(16));
        for (auto& b : inserted) b = static_cast<std::uint8_t>(random_());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(p), inserted.begin(), inserted.end());
        break;
      }
      case 6: {  // a run copied elsewhere
        if (bytes.empty()) break;
        const auto from = at();
        const auto length = std::min<std::size_t>(1 + Below(64), bytes.size() - from);
        const Bytes run(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at()), run.begin(), run.end());
        break;
      }
      case 7: {  // a run removed
        if (bytes.empty()) break;
        const auto from = at();
        const auto length = std::min<std::size_t>(1 + Below(64), bytes.size() - from);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
        break;
      }
      default: {  // a run of one byte, long
        const auto p = at();
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(p), Pick<std::size_t>({300, 5000, 70000}),
                     Pick<std::uint8_t>({'[', '{', 0x00, 0xff}));
        break;
      }
    }
  }

  // The end of the JSON value that starts at `from` (after spaces): past a string, a bracketed
  // value or a bare word; npos when there is none.
  static std::size_t ValueEnd(const std::string& text, std::size_t from) {
    while (from < text.size() && (text[from] == ' ' || text[from] == '\n')) ++from;
    if (from >= text.size()) return std::string::npos;
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = from; i < text.size(); ++i) {
      const char c = text[i];
      if (in_string) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') {
          in_string = false;
          if (depth == 0) return i + 1;
        }
        continue;
      }
      if (c == '"') in_string = true;
      else if (c == '{' || c == '[') ++depth;
      else if (c == '}' || c == ']') {
        if (depth == 0) return i;
        if (--depth == 0) return i + 1;
      } else if (depth == 0 && c == ',') return i;
    }
    return std::string::npos;
  }

  void MutateJsonOnce(std::string& text) {
    const auto at = [&] { return text.empty() ? std::size_t{0} : Below(static_cast<std::uint32_t>(text.size())); };
    // A place just after one of these characters, or anywhere when there is none.
    const auto after = [&](const std::string& any) {
      const auto start = at();
      auto p = text.find_first_of(any, start);
      if (p == std::string::npos) p = text.find_first_of(any);
      return p == std::string::npos ? at() : p + 1;
    };
    // Some member's or element's value replaced, so the text stays JSON.
    const auto replace_value = [&](const std::string& value) {
      const auto from = after(":[,");
      const auto end = ValueEnd(text, from);
      if (end == std::string::npos || end < from) return;
      text.replace(from, end - from, value);
    };
    switch (Below(10)) {
      case 0: {  // nesting, balanced
        const auto levels = Pick<std::size_t>({100, 255, 256, 257, 1000, 5000});
        const auto open = Pick<std::string>({"[", "{\"m\":", "[{\"m_Value\":"});
        const std::string close = open == "[" ? "]" : open == "{\"m\":" ? "}" : "}]";
        std::string deep;
        for (std::size_t i = 0; i < levels; ++i) deep += open;
        deep += "0";
        for (std::size_t i = 0; i < levels; ++i) deep += close;
        replace_value(deep);
        break;
      }
      case 1:
        replace_value(Pick<std::string>({"1e400", "-1e400", "18446744073709551616", "-9223372036854775809", "1.5", "-0",
                                         "4294967296", "2147483648", "1e38", "3.5e38", "-1", "256", "65536"}));
        break;
      case 2:
        replace_value(Pick<std::string>({"\"\"", "\"x\"", "null", "true", "[]", "{}", "[null]", "[[]]", "\"\\u0000\"", "\"\\ud800\"",
                                         "\"\xff\xfe\""}));
        break;
      case 3:
        text.insert(after("{"), Pick<std::string>({"\"$type\": \"Rich\",", "\"$type\": \"Leaf\",", "\"$type\": \"Nope\",", "\"$type\": 7,",
                                                  "\"$type\": \"Item\",", "\"$type\": \"Badge\","}));
        break;
      case 4:
        replace_value(Pick<std::string>({"{\"$ref\": \"c0000000000000000000000000000001\"}", "{\"$ref\": 5}", "{\"$ref\": \"\"}",
                                         "\"../../escape\"", "\"rich\"", "\"other\"", "\"/absolute\"", "\"a/./b\"",
                                         "{\"$type\": \"Rich\", \"m_Inline\": {\"$type\": \"Rich\"}}", "{\"$type\": \"Rich\"}"}));
        break;
      case 5: {  // a value made a long list
        std::string list = "[";
        const auto count = Pick<std::size_t>({3, 4, 1000, 20000});
        for (std::size_t i = 0; i < count; ++i) list += i ? ",0" : "0";
        replace_value(list + "]");
        break;
      }
      case 6: {  // an element copied next to itself
        const auto from = after("[,");
        const auto end = ValueEnd(text, from);
        if (end != std::string::npos && end > from) text.insert(end, "," + text.substr(from, end - from));
        break;
      }
      case 7: {  // something between two separators removed
        const auto from = after(":,[{");
        const auto end = text.find_first_of(",}]", from);
        if (end != std::string::npos) text.erase(from, end - from);
        break;
      }
      case 8:  // a quote made a digit
        for (auto& c : text)
          if (c == '"' && Below(8) == 0) {
            c = '1';
            break;
          }
        break;
      default:  // control characters and broken escapes
        text.insert(at(), Pick<std::string>({"\x01", "\\", "\\u12", "\"\n\"", "\t", "\x7f"}));
        break;
    }
  }

  template <class T>
  T Pick(std::initializer_list<T> values) {
    return *(values.begin() + Below(static_cast<std::uint32_t>(values.size())));
  }

  std::mt19937 random_;
};

}  // namespace engine::testing
