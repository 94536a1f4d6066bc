/*
 * Checks that quoting turns any text into one harmless-looking log token: controls, line
 * separators and bidi marks become escapes, valid printable UTF-8 stays, and long texts are cut
 * with their byte length added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/LogQuote.h"

namespace engine {
namespace {

TEST(LogQuoteTest, EscapesWhatCouldEndALineForgeOneOrSteerATerminal) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "USER_STAGE_NUM", "\"USER_STAGE_NUM\""},
      {"empty", "", "\"\""},
      {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line breaks and tabs", "a\nb\r\tc", "\"a\\nb\\r\\tc\""},
      {"a forged line with a terminal escape", "k\n[error] fake\x1b[2J", "\"k\\n[error] fake\\u001b[2J\""},
      {"other controls and DEL", std::string("\x00\x01\x7f", 3), "\"\\u0000\\u0001\\u007f\""},
      {"UTF-8 as it is", "ü – 日本", "\"ü – 日本\""},
      {"a C1 control (CSI)", "a\xc2\x9b" "2J", "\"a\\u009b2J\""},
      {"line separator and a bidi override", "a\xe2\x80\xa8" "b\xe2\x80\xae" "c", "\"a\\u2028b\\u202ec\""},
      {"bytes that are not UTF-8", "a\xff\xc3(\xed\xa0\x80", "\"a\\xff\\xc3(\\xed\\xa0\\x80\""},
      {"an overlong form", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"a sequence cut at the end", "a\xe6\x97", "\"a\\xe6\\x97\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteForLog(c.text), c.quoted);
  }
}

TEST(LogQuoteTest, ALongTextIsCutAtACharacterBoundaryAndGivesItsLength) {
  // A text of exactly the limit is not cut; one more is, and its 41 bytes show the limit is 40.
  EXPECT_EQ(QuoteForLog(std::string(kLogQuoteCharacters, 'x')), "\"" + std::string(kLogQuoteCharacters, 'x') + "\"");
  EXPECT_EQ(QuoteForLog(std::string(kLogQuoteCharacters + 1, 'x')),
            "\"" + std::string(kLogQuoteCharacters, 'x') + "\"... (41 bytes)");
  // Characters are counted, not bytes: a cut never splits one.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += "日";
  EXPECT_EQ(QuoteForLog(wide, 3), "\"日日日\"... (150 bytes)");
  // An escape is one character shown however many bytes it is written with.
  EXPECT_EQ(QuoteForLog("\n\n\n\n", 2), "\"\\n\\n\"... (4 bytes)");
  // A huge text costs what its first characters cost.
  const std::string huge(20u << 20, 'v');
  // 40 characters, 2 quotes and a 20-character suffix: 62 in all for 20 MB of input.
  EXPECT_EQ(QuoteForLog(huge).size(), kLogQuoteCharacters + 2 + std::string("... (20971520 bytes)").size());
}

}  // namespace
}  // namespace engine
