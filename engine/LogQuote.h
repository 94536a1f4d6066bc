#pragma once
// Outside text (a key or value read from a file, a name that came with content, a path a download
// gave) as a log line or an error message shows it: short and escaped, never whole.
//
// The text goes between double quotes with JSON's escapes: \" \\ \b \f \n \r \t, and \u00XX for
// every other control character. Characters that steer a terminal or reorder a line without being
// control characters in ASCII (the C1 controls U+0080 to U+009F, the line and paragraph separators,
// the bidirectional overrides and isolates) are written as \uXXXX too, and a byte that is not part
// of well-formed UTF-8 as \xNN. So a quote can neither end the line it is on, forge another, nor
// send escapes to whoever reads the log.
//
// Past `max_characters` characters (kLogQuoteCharacters unless told) the text is cut at a character
// boundary, and its whole length in bytes follows the closing quote:
//   QuoteForLog("USER_STAGE_NUM")     → "USER_STAGE_NUM"
//   QuoteForLog("a\nb\x1b[2J")        → "a\nb\u001b[2J"
//   QuoteForLog(20 MiB of 'x')         → "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"... (20971520 bytes)
// Only the characters shown are looked at, so quoting a huge text costs no more than quoting a
// short one.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

inline constexpr std::size_t kLogQuoteCharacters = 40;
// A file path or a request path is told apart by its end as much as by its start: room for one as
// deep as a build tree, still bounded.
inline constexpr std::size_t kLogQuotePathCharacters = 160;

[[nodiscard]] std::string QuoteForLog(std::string_view text, std::size_t max_characters = kLogQuoteCharacters);
[[nodiscard]] inline std::string QuotePathForLog(std::string_view path) { return QuoteForLog(path, kLogQuotePathCharacters); }
// Appends QuoteForLog(text, max_characters) to `out`.
void AppendQuoteForLog(std::string& out, std::string_view text, std::size_t max_characters = kLogQuoteCharacters);

}  // namespace engine
