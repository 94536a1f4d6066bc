#pragma once
// The one way content JSON is parsed (but for the on-demand catalog, read often and large, by a
// reader of its one shape that holds the same bounds: content/ondemand/CatalogJsonReader). The
// text's length is checked first, and its nesting and the items of each array or object are counted
// while it is parsed (by the parser's event callback), so a hostile text is refused with a
// FormatError naming the bound and the byte where it was passed, before a deep or huge document
// exists for anything to walk. A parse that builds a document also counts the values of the whole
// document (each object key as one more), which bounds what the document costs: every value is a
// few dozen bytes of memory however short its text. The bounds are ContentLimits'. The counting sits
// between the parser's events and their reader (the document builder, or a reader of the caller's
// own), at the cost of a few comparisons per event.
//
//   const auto document = ParseContentJson<AssetJson>(text, "Data asset 'flows/title'");
//   ParseContentJsonEvents<nlohmann::json>(text, sax, "The feed");  // a reader of parse events
//   ParseContentJsonKeepingParserErrors<Json>(text, "The hash file");  // bad syntax is the reader's
//
// `what` names the content in messages ("<what> is not valid JSON: ...", "<what> nests deeper than
// 256 levels (at byte 1234)."). The parser itself keeps no recursion on the machine stack, and the
// documents it builds are destroyed without recursion either.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/ContentLimits.h"
#include "engine/io/Bytes.h"

namespace engine {

namespace internal {

enum class JsonBound { Depth, Items, DocumentValues };

// Thrown inside the parse, turned into the FormatError outside it (where the text is at hand).
struct JsonBoundPassed {
  JsonBound bound;
};

// Counts open containers and the items of each while events arrive, in document order, and the
// values (and keys) of the whole text up to `max_values`.
class JsonShapeCounter {
 public:
  explicit JsonShapeCounter(std::size_t max_values) noexcept : max_values_(max_values) {}

  // A container opens while `open` others are open.
  void Open(std::size_t open, bool is_array) {
    if (open >= ContentLimits::kMaxNestingDepth) throw JsonBoundPassed{JsonBound::Depth};
    CountValue();
    if (open > 0 && is_array_[open - 1]) Count(open - 1);
    is_array_[open] = is_array;
    items_[open] = 0;
  }
  // An object member's key, or a scalar, while `open` containers are open.
  void Key(std::size_t open) {
    CountValue();
    if (open > 0) Count(open - 1);
  }
  void Scalar(std::size_t open) {
    CountValue();
    if (open > 0 && is_array_[open - 1]) Count(open - 1);
  }

 private:
  void Count(std::size_t level) {
    if (++items_[level] > ContentLimits::kMaxListItems) throw JsonBoundPassed{JsonBound::Items};
  }
  void CountValue() {
    if (++values_ > max_values_) throw JsonBoundPassed{JsonBound::DocumentValues};
  }

  std::array<std::uint32_t, ContentLimits::kMaxNestingDepth> items_{};
  std::array<bool, ContentLimits::kMaxNestingDepth> is_array_{};
  std::size_t values_ = 0;
  std::size_t max_values_;
};

// The FormatErrors, built only when a parse fails.
[[noreturn]] void ThrowJsonBound(std::string_view text, std::string_view what, JsonBound bound);
[[noreturn]] void ThrowJsonTooLong(std::string_view what, std::uint64_t size, std::size_t max);
[[noreturn]] void ThrowJsonSyntax(std::string_view what, const char* detail);
// The byte at which a text first passes the bound (the bracket that opens one level too many, the
// comma before one item too many, or the start of one value too many); the text's length when it
// does not.
[[nodiscard]] std::size_t FindJsonBound(std::string_view text, JsonBound bound) noexcept;

// Forwards parse events to a reader, counting them on the way.
template <class Json, class Sax>
class CountingSax {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  // `max_values`: how many values (and keys) the whole text may hold.
  CountingSax(Sax& sax, std::size_t max_values) : sax_(sax), counter_(max_values) {}

  bool null() {
    counter_.Scalar(open_);
    return sax_.null();
  }
  bool boolean(bool value) {
    counter_.Scalar(open_);
    return sax_.boolean(value);
  }
  bool number_integer(number_integer_t value) {
    counter_.Scalar(open_);
    return sax_.number_integer(value);
  }
  bool number_unsigned(number_unsigned_t value) {
    counter_.Scalar(open_);
    return sax_.number_unsigned(value);
  }
  bool number_float(number_float_t value, const string_t& text) {
    counter_.Scalar(open_);
    return sax_.number_float(value, text);
  }
  bool string(string_t& value) {
    counter_.Scalar(open_);
    return sax_.string(value);
  }
  bool binary(binary_t& value) {
    counter_.Scalar(open_);
    return sax_.binary(value);
  }
  bool start_object(std::size_t size) {
    counter_.Open(open_++, false);
    return sax_.start_object(size);
  }
  bool key(string_t& name) {
    counter_.Key(open_);
    return sax_.key(name);
  }
  bool end_object() {
    --open_;
    return sax_.end_object();
  }
  bool start_array(std::size_t size) {
    counter_.Open(open_++, true);
    return sax_.start_array(size);
  }
  bool end_array() {
    --open_;
    return sax_.end_array();
  }
  // The parser's own exception type (parse_error, out_of_range) goes on to the reader, so a
  // reader that rethrows it keeps the byte and the kind.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return sax_.parse_error(position, token, error);
  }

 private:
  Sax& sax_;
  JsonShapeCounter counter_;
  std::size_t open_ = 0;
};

}  // namespace internal

// The parser's message about a text that is not JSON, with the piece of the text it quotes (the
// token read last, a number too large) cut short and escaped, for an error or a log line.
[[nodiscard]] std::string JsonParserMessage(std::string_view message);

// FormatError when content of `size` bytes is longer than `max_bytes`: for readers that can tell
// the size before they read the text (a file).
inline void CheckContentJsonLength(std::uint64_t size, std::string_view what, std::size_t max_bytes = ContentLimits::kMaxJsonBytes) {
  if (size > max_bytes) internal::ThrowJsonTooLong(what, size, max_bytes);
}

// The document of a content JSON text, for readers whose errors about bad syntax have a form of
// their own: FormatError when the text is longer than `max_bytes`, nests deeper than
// kMaxNestingDepth, holds more than kMaxListItems items in one array or object or more than
// kMaxDocumentValues values and keys in all; a text that is
// not JSON raises the parser's own exception as the parser made it (parse_error with its byte,
// out_of_range for a number no double holds), for the reader to turn into its error. Its message
// quotes the text whole (JsonParserMessage cuts it), so a reader of secrets must not pass it on.
template <class Json>
[[nodiscard]] Json ParseContentJsonKeepingParserErrors(std::string_view text, std::string_view what,
                                                       std::size_t max_bytes = ContentLimits::kMaxJsonBytes) {
  if (text.size() > max_bytes) internal::ThrowJsonTooLong(what, text.size(), max_bytes);
  // The parser's own document builder behind the counting events: the callback form of the
  // parser rescans each container as one of its items ends, which is quadratic in the item count.
  Json document;
  nlohmann::detail::json_sax_dom_parser<Json> builder(document, true);
  internal::CountingSax<Json, nlohmann::detail::json_sax_dom_parser<Json>> counting(builder, ContentLimits::kMaxDocumentValues);
  try {
    (void)Json::sax_parse(text.begin(), text.end(), &counting);
  } catch (const internal::JsonBoundPassed& passed) {
    internal::ThrowJsonBound(text, what, passed.bound);
  }
  return document;
}

// The document of a content JSON text. FormatError when the text is longer than `max_bytes`, is
// not valid JSON, nests deeper than kMaxNestingDepth, holds more than kMaxListItems items in one
// array or object or more than kMaxDocumentValues values and keys in all.
template <class Json>
[[nodiscard]] Json ParseContentJson(std::string_view text, std::string_view what,
                                    std::size_t max_bytes = ContentLimits::kMaxJsonBytes) {
  try {
    return ParseContentJsonKeepingParserErrors<Json>(text, what, max_bytes);
  } catch (const nlohmann::detail::exception& e) {
    internal::ThrowJsonSyntax(what, e.what());
  }
}
template <class Json>
[[nodiscard]] Json ParseContentJson(ByteSpan bytes, std::string_view what, std::size_t max_bytes = ContentLimits::kMaxJsonBytes) {
  return ParseContentJson<Json>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), what, max_bytes);
}

// Feeds a content JSON text to a reader of parse events (a SAX reader for Json's parser), with the
// bounds of nesting and of items per array or object; the reader builds no document here, so what
// it keeps of the values is its own to bound. The reader's own parse_error decides about bad
// syntax. Returns what the parser returns (false when the reader stopped it).
template <class Json, class Sax>
bool ParseContentJsonEvents(std::string_view text, Sax& sax, std::string_view what,
                            std::size_t max_bytes = ContentLimits::kMaxInflatedBytes) {
  if (text.size() > max_bytes) internal::ThrowJsonTooLong(what, text.size(), max_bytes);
  internal::CountingSax<Json, Sax> counting(sax, std::numeric_limits<std::size_t>::max());
  try {
    return Json::sax_parse(text.begin(), text.end(), &counting);
  } catch (const internal::JsonBoundPassed& passed) {
    internal::ThrowJsonBound(text, what, passed.bound);
  }
}

}  // namespace engine
