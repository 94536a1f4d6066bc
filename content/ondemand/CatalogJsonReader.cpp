#include "content/ondemand/CatalogJsonReader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "content/crypto/BinaryUtil.h"
#include "content/ondemand/OnDemandResourceCatalogData.h"
#include "engine/ContentJson.h"
#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/LogQuote.h"

namespace vemlo {
namespace {

using engine::ContentLimits;

constexpr std::string_view kWhat = "The catalog";

// What a byte starts, outside strings and inside them.
enum : std::uint8_t { kPlain = 0, kQuote = 1, kEscape = 2, kControl = 3, kWide = 4 };
constexpr auto kStringBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kControl;
  table['"'] = kQuote;
  table['\\'] = kEscape;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kWide;
  return table;
}();

// An integer as the text wrote it, or a number with a fraction or exponent (or too large for 64
// bits), which no field of the catalog takes.
struct Number {
  bool integral = true;
  bool negative = false;
  std::uint64_t magnitude = 0;
};

// A reader of the catalog's one shape, over the whole text: members by name into the records,
// unknown members checked and skipped, every string copied once into its field. The JSON grammar
// is checked throughout (UTF-8 in strings included), and so are the content bounds: the nesting of
// what is skipped and the items of every array and object.
class CatalogJsonParser {
 public:
  CatalogJsonParser(std::string_view text, OnDemandResourceCatalogData& data) : text_(text), data_(data) {}

  void Run() {
    engine::CheckContentJsonLength(text_.size(), kWhat, ContentLimits::kMaxInflatedBytes);
    SkipSpace();
    if (AtEnd()) Syntax("the text is empty");
    if (Peek() != '{') {
      SkipValue(0);
      SkipSpace();
      if (!AtEnd()) Syntax("there is more after the value");
      throw engine::FormatError("The catalog is not a JSON object.");
    }
    Members(1, [this](std::string_view key) { Section(key); });
    SkipSpace();
    if (!AtEnd()) Syntax("there is more after the document");
  }

 private:
  // ------------------------------------------------------------------------------ structure

  // The members of the object at the cursor, at nesting `depth` (1 for the document): `member`
  // reads each value after its key.
  template <class Member>
  void Members(std::size_t depth, Member&& member) {
    Open(depth, '{');
    SkipSpace();
    if (Consume('}')) return;
    for (std::size_t items = 1;; ++items) {
      Count(items);
      SkipSpace();
      if (Peek() != '"') Syntax("a member's name is not a string");
      const auto key = String(key_);
      SkipSpace();
      Expect(':');
      SkipSpace();
      member(key);
      SkipSpace();
      if (Consume('}')) return;
      ExpectComma('}');
    }
  }
  // The items of the array at the cursor, at nesting `depth`.
  template <class Item>
  void Items(std::size_t depth, Item&& item) {
    Open(depth, '[');
    SkipSpace();
    if (Consume(']')) return;
    for (std::size_t items = 1;; ++items) {
      Count(items);
      SkipSpace();
      item();
      SkipSpace();
      if (Consume(']')) return;
      ExpectComma(']');
    }
  }

  // The names passed on are the literals: a key with an escape is decoded into a buffer that the
  // records' own keys reuse.
  void Section(std::string_view key) {
    if (key == "m_AssetList") return Records("m_AssetList", data_.m_AssetList, &CatalogJsonParser::AssetField);
    if (key == "m_AssetBundleList") return Records("m_AssetBundleList", data_.m_AssetBundleList, &CatalogJsonParser::EntryField);
    if (key == "m_LabeledAsset") return Records("m_LabeledAsset", data_.m_LabeledAsset, &CatalogJsonParser::LabelField);
    if (key == "m_ManifestCopyList") return Records("m_ManifestCopyList", data_.m_ManifestCopyList, &CatalogJsonParser::CopyField);
    if (key == "m_ManifestAssetBundleList") return Names("m_ManifestAssetBundleList", data_.m_ManifestAssetBundleList);
    if (key == "m_ManifestVariantList") return Names("m_ManifestVariantList", data_.m_ManifestVariantList);
    SkipValue(1);
  }

  // A section of records: an array of objects (a null item or section adds none).
  template <class Record>
  void Records(std::string_view section, std::vector<Record>& records, void (CatalogJsonParser::*field)(Record&, std::string_view)) {
    member_ = section;
    if (ConsumeNull()) return;
    if (Peek() != '[') Wrong(section);
    Items(2, [&] {
      if (ConsumeNull()) return;
      member_ = section;
      if (Peek() != '{') Wrong(section);
      auto& record = records.emplace_back();
      Members(3, [&](std::string_view key) { (this->*field)(record, key); });
      if constexpr (std::is_same_v<Record, SingleManifestCopy>) record.RegenerateHashFromString();
    });
  }
  // A section of names: an array of strings (null items are passed by).
  void Names(std::string_view section, std::vector<std::string>& names) {
    member_ = section;
    if (ConsumeNull()) return;
    if (Peek() != '[') Wrong(section);
    Items(2, [&] {
      if (ConsumeNull()) return;
      if (Peek() != '"') Wrong(section);
      names.emplace_back(String(scratch_));
    });
  }

  void AssetField(AssetEntry& a, std::string_view key) {
    if (key == "m_AssetName") return Text("m_AssetName", a.m_AssetName);
    if (key == "m_AssetPath") return Text("m_AssetPath", a.m_AssetPath);
    if (key == "m_AssetBundleName") return Text("m_AssetBundleName", a.m_AssetBundleName);
    if (key == "m_GUID") return Text("m_GUID", a.m_GUID);
    SkipValue(3);
  }
  void EntryField(OnDemandResourceEntry& e, std::string_view key) {
    if (key == "m_Name") return Text("m_Name", e.m_Name);
    if (key == "m_AssetNames") return TextList("m_AssetNames", e.m_AssetNames);
    if (key == "m_AssetPaths") return TextList("m_AssetPaths", e.m_AssetPaths);
    if (key == "m_Labels") return TextList("m_Labels", e.m_Labels);
    if (key == "m_WeakReferencedGUIDs") return TextList("m_WeakReferencedGUIDs", e.m_WeakReferencedGUIDs);
    if (key == "m_Type") {
      std::uint64_t kind = 0;
      if (Integer("m_Type", 2, kind, true)) e.m_Type = static_cast<OnDemandResource::EntryType>(static_cast<int>(kind));
      return;
    }
    if (key == "m_IsRemote") return Flag("m_IsRemote", e.m_IsRemote);
    if (key == "m_ContainLocalizedResource") return Flag("m_ContainLocalizedResource", e.m_ContainLocalizedResource);
    if (key == "m_FileSize") {
      std::int64_t size = 0;
      if (SignedInteger("m_FileSize", size)) e.m_FileSize = size;
      return;
    }
    if (key == "m_Crc") {
      std::uint64_t crc = 0;
      if (Integer("m_Crc", std::numeric_limits<std::uint32_t>::max(), crc, false)) e.m_Crc = static_cast<std::uint32_t>(crc);
      return;
    }
    if (key == "m_Hash") return Text("m_Hash", e.m_Hash);
    if (key == "m_AssetBundleNameWithHash") return Text("m_AssetBundleNameWithHash", e.m_AssetBundleNameWithHash);
    SkipValue(3);
  }
  void LabelField(LabeledAsset& l, std::string_view key) {
    if (key == "m_Label") return Text("m_Label", l.m_Label);
    if (key == "m_OnDemandResourceNames") return TextList("m_OnDemandResourceNames", l.m_OnDemandResourceNames);
    SkipValue(3);
  }
  void CopyField(SingleManifestCopy& c, std::string_view key) {
    if (key == "m_AssetBundleName") return Text("m_AssetBundleName", c.m_AssetBundleName);
    if (key == "m_Dependencies") return TextList("m_Dependencies", c.m_Dependencies);
    if (key == "m_HashStr") return Text("m_HashStr", c.m_HashStr);
    if (key == "m_DirectDependencies") return TextList("m_DirectDependencies", c.m_DirectDependencies);
    SkipValue(3);
  }

  // --- the values of fields (null keeps the default)

  void Text(std::string_view name, std::string& field) {
    member_ = name;
    if (ConsumeNull()) return;
    if (Peek() != '"') Wrong(name);
    field.assign(String(scratch_));
  }
  void TextList(std::string_view name, std::vector<std::string>& field) {
    member_ = name;
    if (ConsumeNull()) return;
    if (Peek() != '[') Wrong(name);
    Items(4, [&] {
      if (ConsumeNull()) return;
      if (Peek() != '"') Wrong(name);
      field.emplace_back(String(scratch_));
    });
  }
  void Flag(std::string_view name, bool& field) {
    member_ = name;
    if (ConsumeNull()) return;
    if (ConsumeWord("true")) {
      field = true;
    } else if (ConsumeWord("false")) {
      field = false;
    } else {
      Wrong(name);
    }
  }
  // A non-negative integer up to `max`; false for null. An entry kind out of range names its own
  // error.
  bool Integer(std::string_view name, std::uint64_t max, std::uint64_t& out, bool isKind) {
    member_ = name;
    if (ConsumeNull()) return false;
    const auto number = NumberAt(name);
    const bool outside = number.magnitude > max || (number.negative && number.magnitude != 0);
    if (isKind && outside)
      throw engine::FormatError("a catalog entry is of an unknown kind " + std::string(number.negative ? "-" : "") +
                                std::to_string(number.magnitude));
    if (outside) Found("a number out of range");
    out = number.magnitude;
    return true;
  }
  bool SignedInteger(std::string_view name, std::int64_t& out) {
    member_ = name;
    if (ConsumeNull()) return false;
    const auto number = NumberAt(name);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (number.magnitude > kMax + (number.negative ? 1 : 0)) Found("a number out of range");
    out = number.negative ? static_cast<std::int64_t>(0 - number.magnitude) : static_cast<std::int64_t>(number.magnitude);
    return true;
  }
  Number NumberAt(std::string_view name) {
    const char c = Peek();
    if (c != '-' && (c < '0' || c > '9')) Wrong(name);
    const auto number = ReadNumber();
    if (!number.integral) Found("a fraction");
    return number;
  }

  // The kind of the value at the cursor, where `name` takes another.
  [[noreturn]] void Wrong(std::string_view name) {
    member_ = name;
    switch (Peek()) {
      case '{': Found("an object");
      case '[': Found("an array");
      case '"': Found("a string");
      case 't':
      case 'f':
        if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) Found("a boolean");
        Syntax("a value is not valid");
      case '-': Found("a number");
      default:
        if (Peek() >= '0' && Peek() <= '9') Found("a number");
        Syntax(AtEnd() ? "the text ends early" : "a value is not valid");
    }
  }
  [[noreturn]] void Found(const char* found) const {
    throw engine::FormatError("The catalog does not hold the records it should: " + std::string(found) + " at " + engine::QuoteForLog(member_) + ".");
  }

  // ------------------------------------------------------------------------------ skipping

  // Checks and passes the value at the cursor, which sits at nesting `depth`; iterative, so the
  // nesting bound holds however the text nests.
  void SkipValue(std::size_t depth) {
    struct Level {
      char close;
      std::size_t items;
    };
    std::vector<Level> open;
    for (;;) {
      SkipSpace();
      const char c = Peek();
      if (c == '{' || c == '[') {
        Open(depth + open.size() + 1, c);
        open.push_back({c == '{' ? '}' : ']', 0});
        SkipSpace();
        if (Consume(open.back().close)) {
          open.pop_back();
        } else {
          Count(open.back().items = 1);
          if (open.back().close == '}') MemberName();
          continue;
        }
      } else if (c == '"') {
        SkipString();
      } else if (c == 't') {
        ExpectWord("true");
      } else if (c == 'f') {
        ExpectWord("false");
      } else if (c == 'n') {
        ExpectWord("null");
      } else {
        (void)ReadNumber();
      }
      // After a value: close what ends here, or go on to the next item.
      for (;;) {
        if (open.empty()) return;
        SkipSpace();
        if (Consume(open.back().close)) {
          open.pop_back();
          continue;
        }
        ExpectComma(open.back().close);
        Count(++open.back().items);
        if (open.back().close == '}') MemberName();
        break;
      }
    }
  }
  void MemberName() {
    SkipSpace();
    if (Peek() != '"') Syntax("a member's name is not a string");
    SkipString();
    SkipSpace();
    Expect(':');
  }

  // ------------------------------------------------------------------------------ tokens

  [[nodiscard]] bool AtEnd() const noexcept { return at_ >= text_.size(); }
  [[nodiscard]] char Peek() const noexcept { return AtEnd() ? '\0' : text_[at_]; }
  void SkipSpace() noexcept {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++at_;
    }
  }
  bool Consume(char c) noexcept {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  void Expect(char c) {
    if (!Consume(c)) Syntax(c == ':' ? "a member's name is not followed by ':'" : "a bracket is missing");
  }
  void ExpectComma(char close) {
    comma_ = at_;
    if (!Consume(',')) Syntax(close == '}' ? "an object's members are not separated by ','" : "an array's items are not separated by ','");
  }
  bool ConsumeWord(std::string_view word) noexcept {
    if (text_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }
  void ExpectWord(std::string_view word) {
    if (!ConsumeWord(word)) Syntax("a value is not valid");
  }
  bool ConsumeNull() {
    SkipSpace();
    return ConsumeWord("null");
  }

  // A container opens at the cursor, inside `depth` - 1 open ones.
  void Open(std::size_t depth, char bracket) {
    if (depth > ContentLimits::kMaxNestingDepth)
      throw engine::FormatError(std::string(kWhat) + " nests deeper than " + std::to_string(ContentLimits::kMaxNestingDepth) +
                                " levels (at byte " + std::to_string(at_) + ").");
    Expect(bracket);
  }
  // The item (or member) numbered `items` of a container begins.
  void Count(std::size_t items) const {
    if (items > ContentLimits::kMaxListItems)
      throw engine::FormatError(std::string(kWhat) + " holds more than " + std::to_string(ContentLimits::kMaxListItems) +
                                " items in one array or object (at byte " + std::to_string(comma_) + ").");
  }

  // The string at the cursor (at its quote): a view of the text when it holds no escape, else of
  // `decoded`, valid until the next string is read into it.
  std::string_view String(std::string& decoded) {
    ++at_;
    const auto start = at_;
    if (ScanPlain()) return text_.substr(start, at_++ - start);
    decoded.assign(text_.substr(start, at_ - start));
    for (;;) {
      if (AtEnd()) Syntax("a string is not closed");
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return decoded;
      }
      if (c == '\\') {
        Escape(decoded);
      } else {
        const auto run = at_;
        if (ScanPlain()) {
          decoded.append(text_.substr(run, at_++ - run));
          return decoded;
        }
        decoded.append(text_.substr(run, at_ - run));
      }
    }
  }
  void SkipString() {
    ++at_;
    for (;;) {
      if (ScanPlain()) {
        ++at_;
        return;
      }
      Escape(scratch_);
    }
  }
  // Passes plain characters (checking UTF-8) up to a quote (true, the cursor on it) or an escape
  // (false, the cursor on the backslash).
  bool ScanPlain() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const auto size = text_.size();
    for (;;) {
      while (at_ < size && kStringBytes[bytes[at_]] == kPlain) ++at_;
      if (at_ >= size) Syntax("a string is not closed");
      switch (kStringBytes[bytes[at_]]) {
        case kQuote: return true;
        case kEscape: return false;
        case kControl: Syntax("a string holds a control character");
        default: Wide();
      }
    }
  }
  // One UTF-8 sequence of two to four bytes, as RFC 3629 allows them.
  void Wide() {
    const auto length = BinaryUtil::UTF8SequenceLength(engine::AsBytes(text_.substr(at_)));
    if (length == 0) Syntax("a string is not valid UTF-8");
    at_ += length;
  }
  // The escape at the cursor, decoded onto `out`.
  void Escape(std::string& out) {
    ++at_;
    if (AtEnd()) Syntax("a string is not closed");
    const char c = text_[at_++];
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: Syntax("a string holds an unknown escape");
    }
    char32_t code = Hex4();
    if (code >= 0xDC00 && code <= 0xDFFF) Syntax("a string holds a lone low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!ConsumeWord("\\u")) Syntax("a string holds a lone high surrogate");
      const auto second = Hex4();
      if (second < 0xDC00 || second > 0xDFFF) Syntax("a string holds a lone high surrogate");
      code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
    }
    BinaryUtil::AppendUTF8(out, code);
  }
  std::uint32_t Hex4() {
    if (text_.size() - at_ < 4) Syntax("a string holds a short \\u escape");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (digit < 0) Syntax("a string holds a \\u escape that is not hexadecimal");
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return code;
  }

  // The number at the cursor: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  Number ReadNumber() {
    Number number;
    const auto digits = [this] {
      const auto start = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - start;
    };
    number.negative = Consume('-');
    const auto start = at_;
    if (Peek() == '0') {
      ++at_;
    } else if (digits() == 0) {
      Syntax("a value is not valid");
    }
    for (auto i = start; i < at_; ++i) {
      const auto digit = static_cast<std::uint64_t>(text_[i] - '0');
      if (number.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) number.integral = false;  // too large
      number.magnitude = number.magnitude * 10 + digit;
    }
    if (Consume('.')) {
      number.integral = false;
      if (digits() == 0) Syntax("a number has no digit after its point");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      number.integral = false;
      if (!Consume('+')) (void)Consume('-');
      if (digits() == 0) Syntax("a number has no digit in its exponent");
    }
    return number;
  }

  [[noreturn]] void Syntax(const char* problem) const {
    throw engine::FormatError(std::string(kWhat) + " is not valid JSON: " + problem + " (at byte " + std::to_string(at_) + ").");
  }

  std::string_view text_;
  OnDemandResourceCatalogData& data_;
  std::size_t at_ = 0;
  std::size_t comma_ = 0;      // the last comma between items, where a count passed is reported
  std::string_view member_;    // the member whose value is read, for the errors of the records
  std::string key_;            // a member name with an escape, decoded
  std::string scratch_;        // a value with an escape, decoded
};

}  // namespace

void ReadCatalogJson(std::string_view text, OnDemandResourceCatalogData& data) { CatalogJsonParser(text, data).Run(); }

}  // namespace vemlo
