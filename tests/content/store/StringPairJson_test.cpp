// The JSON text of a pair written without the JSON library against the library's own text, for
// texts that exercise every escape, multi-byte characters and bytes that are not UTF-8.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "content/store/StringPair.h"

namespace vemlo {
namespace {

std::string LibraryText(const StringPair& pair) {
  const nlohmann::ordered_json json = pair;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Written(const StringPair& pair) {
  std::string out = "kept:";
  AppendJsonText(pair, out);
  return out.substr(5);
}

TEST(StringPairJson, TheTextIsTheLibrarysForEveryKindOfText) {
  std::string everyByte;
  for (int c = 0; c < 128; ++c) everyByte += static_cast<char>(c);
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          everyByte,
                                          "quote \" backslash \\ slash / del \x7F",
                                          "\xE3\x81\x82\xF0\x9F\x98\x80 \xC2\xA9 \xEF\xBF\xBF",
                                          "cut \xE3\x81",
                                          "lone \x80 continuation",
                                          "overlong \xC0\xAF",
                                          "surrogate \xED\xA0\x80",
                                          "past the end \xF4\x90\x80\x80",
                                          "\xFF\xFE"};
  for (const auto& key : texts)
    for (const auto& value : texts) EXPECT_EQ(Written({key, value}), LibraryText({key, value})) << key << " / " << value;

  // Random texts, mostly of the bytes that matter.
  std::mt19937 random(7);
  const std::string alphabet = std::string("ab\"\\\n\t\x01\x1F\x7F") + "\xE3\x81\x82\xC3\xA9\x80\xBF\xC0\xED\xA0\xF0\x9F\x98\x80\xF4\x8F";
  for (int i = 0; i < 2000; ++i) {
    std::string key, value;
    for (int j = static_cast<int>(random() % 12); j > 0; --j) key += alphabet[random() % alphabet.size()];
    for (int j = static_cast<int>(random() % 24); j > 0; --j) value += alphabet[random() % alphabet.size()];
    ASSERT_EQ(Written({key, value}), LibraryText({key, value})) << i;
  }
}

}  // namespace
}  // namespace vemlo
