/*
 * Turns the packaged build record into a BuildInfo and derives hash file names from it. Both
 * FromBytes overloads lead to FromText, which parses the JSON and takes its two members through
 * TextMember. A missing file gives an empty record, and an empty bundleVersion makes
 * GenerateHashFileName fall back to the latest form, so a name can be built in that case too.
 */
#include "content/buildinfo/BuildInfo.h"

#include <nlohmann/json.hpp>

#include "engine/ContentJson.h"
#include "engine/Errors.h"
#include "engine/io/HostFolders.h"

namespace vemlo {
namespace {

std::string TextMember(const nlohmann::json& json, const char* name) {
  const auto it = json.find(name);
  // Absent and null read alike as empty, but a member of another type, such as the number 12, is
  // an error and is not converted.
  if (it == json.end() || it->is_null()) return {};
  if (!it->is_string()) throw engine::FormatError(std::string("the build information's ") + name + " is not a text");
  return it->get<std::string>();
}

}  // namespace

std::string BuildInfo::GenerateHashFileName() const { return GenerateHashFileName(engine::HostFolders::ApplicationVersion()); }

std::string BuildInfo::GenerateHashFileName(std::string_view applicationVersion) const {
  // With application version 1.2 and bundle version 7 the name is hash_1.2_7.txt; without a bundle
  // version it is hash_1.2.txt, with no underscore left over.
  if (bundleVersion.empty()) return GenerateLatestHashFileName(applicationVersion);
  return "hash_" + std::string(applicationVersion) + "_" + bundleVersion + ".txt";
}

std::string BuildInfo::GenerateLatestHashFileName() const {
  return GenerateLatestHashFileName(engine::HostFolders::ApplicationVersion());
}

std::string BuildInfo::GenerateLatestHashFileName(std::string_view applicationVersion) const {
  return "hash_" + std::string(applicationVersion) + ".txt";
}

BuildInfo BuildInfo::FromBytes(const std::optional<engine::Bytes>& bytes) { return bytes ? FromText(*bytes) : BuildInfo{}; }

BuildInfo BuildInfo::FromBytes(const std::shared_ptr<const engine::Bytes>& bytes) { return bytes ? FromText(*bytes) : BuildInfo{}; }

BuildInfo BuildInfo::FromText(engine::ByteSpan bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // editors like to add a byte-order mark
  nlohmann::json json;
  try {
    json = engine::ParseContentJsonKeepingParserErrors<nlohmann::json>(text, "the build information");
  } catch (const nlohmann::json::exception& e) {
    throw engine::FormatError("the build information is not JSON: " + engine::JsonParserMessage(e.what()));
  }
  // Without this check valid JSON such as [] would pass as an empty record, since find on anything
  // but an object matches nothing.
  if (!json.is_object()) throw engine::FormatError("the build information is not a JSON object");
  BuildInfo info;
  info.bundleVersion = TextMember(json, "bundleVersion");
  info.buildTime = TextMember(json, "buildTime");
  return info;
}

}  // namespace vemlo
