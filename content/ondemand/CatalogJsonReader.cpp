#include "content/ondemand/CatalogJsonReader.h"

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "content/ondemand/OnDemandResourceCatalogData.h"
#include "engine/ContentJson.h"
#include "engine/Errors.h"

namespace vemlo {
namespace {

enum class Section { None, Assets, Entries, Labels, BundleNames, VariantNames, Copies };
enum class Kind { Text, TextList, Bool, Int64, Crc, Type, Ignore };

struct Field {
  Kind kind = Kind::Ignore;
  void* target = nullptr;
};

class CatalogSax {
 public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit CatalogSax(OnDemandResourceCatalogData& data) : data_(data) {}

  // Null anywhere keeps the default (a null section stays empty).
  bool null() {
    (void)Skipping();
    return true;
  }
  bool boolean(bool value) {
    if (Skipping()) return true;
    if (depth_ == 3 && field_.kind == Kind::Bool) {
      *static_cast<bool*>(field_.target) = value;
      return true;
    }
    return Wrong("a boolean");
  }
  bool number_integer(number_integer_t value) { return Number(static_cast<long double>(value), true); }
  bool number_unsigned(number_unsigned_t value) { return Number(static_cast<long double>(value), true); }
  bool number_float(number_float_t, const string_t&) { return Number(0, false); }
  bool string(string_t& value) {
    if (Skipping()) return true;
    if (depth_ == 2 && (section_ == Section::BundleNames || section_ == Section::VariantNames)) {
      (section_ == Section::BundleNames ? data_.m_ManifestAssetBundleList : data_.m_ManifestVariantList).push_back(std::move(value));
      return true;
    }
    if (depth_ == 3 && field_.kind == Kind::Text) {
      *static_cast<std::string*>(field_.target) = std::move(value);
      return true;
    }
    if (depth_ == 4 && field_.kind == Kind::TextList) {
      static_cast<std::vector<std::string>*>(field_.target)->push_back(std::move(value));
      return true;
    }
    return Wrong("a string");
  }
  bool binary(binary_t&) { return Wrong("binary data"); }

  bool start_object(std::size_t) {
    if (Enter()) return true;
    if (depth_ == 1) return true;
    if (depth_ == 3 && IsRecordSection()) {
      StartRecord();
      return true;
    }
    return Wrong("an object");
  }
  bool end_object() {
    if (Leave()) return true;
    if (depth_ == 2 && section_ == Section::Copies) data_.m_ManifestCopyList.back().RegenerateHashFromString();
    field_ = {};
    return true;
  }
  bool start_array(std::size_t) {
    if (Enter()) return true;
    if (depth_ == 2 && section_ != Section::None) return true;
    if (depth_ == 4 && field_.kind == Kind::TextList) return true;
    return Wrong("an array");
  }
  bool end_array() {
    if (Leave()) return true;
    if (depth_ == 1) section_ = Section::None;
    return true;
  }
  bool key(string_t& name) {
    if (Skipping()) return true;
    if (depth_ == 1) {
      member_ = name;
      section_ = SectionOf(name);
      if (section_ == Section::None) skip_next_ = true;
      return true;
    }
    member_ = name;
    field_ = FieldOf(name);
    if (field_.kind == Kind::Ignore) skip_next_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    throw engine::FormatError(std::string("The catalog is not valid JSON: ") + e.what());
  }

  void Finish() const {
    if (!saw_object_) throw engine::FormatError("The catalog is not a JSON object.");
  }

 private:
  // A value (scalar or nested) that is skipped whole: after an unknown key, or inside one.
  [[nodiscard]] bool Skipping() {
    if (skip_ > 0) return true;
    if (skip_next_) {
      skip_next_ = false;  // a scalar after the key: skipped, and that is the whole value
      return true;
    }
    return false;
  }
  // Depth bookkeeping of objects and arrays; true while skipping.
  bool Enter() {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (skip_next_) {
      skip_next_ = false;
      skip_ = 1;
      return true;
    }
    ++depth_;
    if (depth_ == 1) saw_object_ = true;
    return false;
  }
  bool Leave() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    --depth_;
    return false;
  }

  bool Number(long double value, bool integral) {
    if (Skipping()) return true;
    if (depth_ != 3) return Wrong("a number");
    if (!integral && field_.kind != Kind::Ignore) return Wrong("a fraction");
    switch (field_.kind) {
      case Kind::Int64:
        if (value < static_cast<long double>(std::numeric_limits<std::int64_t>::min()) ||
            value > static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
          return Wrong("a number out of range");
        *static_cast<std::int64_t*>(field_.target) = static_cast<std::int64_t>(value);
        return true;
      case Kind::Crc:
        if (value < 0 || value > static_cast<long double>(std::numeric_limits<std::uint32_t>::max())) return Wrong("a number out of range");
        *static_cast<std::uint32_t*>(field_.target) = static_cast<std::uint32_t>(value);
        return true;
      case Kind::Type:
        if (value < 0 || value > 2)
          throw engine::FormatError("a catalog entry is of an unknown kind " + std::to_string(static_cast<long long>(value)));
        *static_cast<OnDemandResource::EntryType*>(field_.target) = static_cast<OnDemandResource::EntryType>(static_cast<int>(value));
        return true;
      default:
        return Wrong("a number");
    }
  }

  [[noreturn]] bool Wrong(const char* found) const {
    throw engine::FormatError("The catalog does not hold the records it should: " + std::string(found) + " at '" + member_ + "'.");
  }

  static Section SectionOf(const std::string& name) {
    if (name == "m_AssetList") return Section::Assets;
    if (name == "m_AssetBundleList") return Section::Entries;
    if (name == "m_LabeledAsset") return Section::Labels;
    if (name == "m_ManifestAssetBundleList") return Section::BundleNames;
    if (name == "m_ManifestVariantList") return Section::VariantNames;
    if (name == "m_ManifestCopyList") return Section::Copies;
    return Section::None;
  }
  [[nodiscard]] bool IsRecordSection() const {
    return section_ == Section::Assets || section_ == Section::Entries || section_ == Section::Labels || section_ == Section::Copies;
  }
  void StartRecord() {
    switch (section_) {
      case Section::Assets: data_.m_AssetList.emplace_back(); break;
      case Section::Entries: data_.m_AssetBundleList.emplace_back(); break;
      case Section::Labels: data_.m_LabeledAsset.emplace_back(); break;
      case Section::Copies: data_.m_ManifestCopyList.emplace_back(); break;
      default: break;
    }
  }
  Field FieldOf(const std::string& name) {
    const auto text = [](std::string& s) { return Field{Kind::Text, &s}; };
    const auto list = [](std::vector<std::string>& l) { return Field{Kind::TextList, &l}; };
    switch (section_) {
      case Section::Assets: {
        auto& a = data_.m_AssetList.back();
        if (name == "m_AssetName") return text(a.m_AssetName);
        if (name == "m_AssetPath") return text(a.m_AssetPath);
        if (name == "m_AssetBundleName") return text(a.m_AssetBundleName);
        if (name == "m_GUID") return text(a.m_GUID);
        break;
      }
      case Section::Entries: {
        auto& e = data_.m_AssetBundleList.back();
        if (name == "m_Name") return text(e.m_Name);
        if (name == "m_AssetNames") return list(e.m_AssetNames);
        if (name == "m_AssetPaths") return list(e.m_AssetPaths);
        if (name == "m_Labels") return list(e.m_Labels);
        if (name == "m_WeakReferencedGUIDs") return list(e.m_WeakReferencedGUIDs);
        if (name == "m_Type") return {Kind::Type, &e.m_Type};
        if (name == "m_IsRemote") return {Kind::Bool, &e.m_IsRemote};
        if (name == "m_ContainLocalizedResource") return {Kind::Bool, &e.m_ContainLocalizedResource};
        if (name == "m_FileSize") return {Kind::Int64, &e.m_FileSize};
        if (name == "m_Crc") return {Kind::Crc, &e.m_Crc};
        if (name == "m_Hash") return text(e.m_Hash);
        if (name == "m_AssetBundleNameWithHash") return text(e.m_AssetBundleNameWithHash);
        break;
      }
      case Section::Labels: {
        auto& l = data_.m_LabeledAsset.back();
        if (name == "m_Label") return text(l.m_Label);
        if (name == "m_OnDemandResourceNames") return list(l.m_OnDemandResourceNames);
        break;
      }
      case Section::Copies: {
        auto& c = data_.m_ManifestCopyList.back();
        if (name == "m_AssetBundleName") return text(c.m_AssetBundleName);
        if (name == "m_Dependencies") return list(c.m_Dependencies);
        if (name == "m_HashStr") return text(c.m_HashStr);
        if (name == "m_DirectDependencies") return list(c.m_DirectDependencies);
        break;
      }
      default:
        break;
    }
    return {};
  }

  OnDemandResourceCatalogData& data_;
  Section section_ = Section::None;
  Field field_;
  std::string member_;
  int depth_ = 0;
  int skip_ = 0;          // nesting depth of the value being skipped
  bool skip_next_ = false;
  bool saw_object_ = false;
};

}  // namespace

void ReadCatalogJson(std::string_view text, OnDemandResourceCatalogData& data) {
  CatalogSax sax(data);
  if (!engine::ParseContentJsonEvents<nlohmann::json>(text, sax, "The catalog")) throw engine::FormatError("The catalog is not valid JSON.");
  sax.Finish();
}

}  // namespace vemlo
