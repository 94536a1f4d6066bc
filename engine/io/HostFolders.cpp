#include "engine/io/HostFolders.h"

#include <filesystem>
#include <mutex>
#include <string_view>

#include "engine/Errors.h"

namespace engine {
namespace {

struct Settings {
  std::string packaged;
  std::string temporary;
  std::string version;
};

Settings Defaults() {
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  return {"packaged", (temp / "vemlo-cache").string(), "1.0.0"};
}

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

Settings& Current() {
  static Settings settings = Defaults();
  return settings;
}

std::string Read(std::string Settings::*field) {
  std::lock_guard lock(SettingsMutex());
  return Current().*field;
}

void Write(std::string Settings::*field, std::string value) {
  std::lock_guard lock(SettingsMutex());
  Current().*field = std::move(value);
}

}  // namespace

std::string HostFolders::PackagedFolder() { return Read(&Settings::packaged); }
void HostFolders::SetPackagedFolder(std::string folder) { Write(&Settings::packaged, std::move(folder)); }
std::string HostFolders::TemporaryCacheFolder() { return Read(&Settings::temporary); }
void HostFolders::SetTemporaryCacheFolder(std::string folder) { Write(&Settings::temporary, std::move(folder)); }
std::string HostFolders::ApplicationVersion() { return Read(&Settings::version); }
void HostFolders::SetApplicationVersion(std::string version) { Write(&Settings::version, std::move(version)); }

void HostFolders::ResetForTests() {
  std::lock_guard lock(SettingsMutex());
  Current() = Defaults();
}

bool IsUrl(const std::string& folder) { return folder.find("://") != std::string::npos; }

std::string SafeJoin(const std::string& folder, const std::string& relative) {
  if (relative.empty()) throw ArgumentError("The relative name is empty.");
  for (const unsigned char c : relative) {
    if (c < 0x20 || c == 0x7F) throw ArgumentError("The relative name holds a control character.");
    if (c == '\\') throw ArgumentError("The relative name holds a backslash.");
  }
  if (relative.front() == '/' || relative.find(':') != std::string::npos)
    throw ArgumentError("The relative name '" + relative + "' is not relative.");
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    if (segment == "..") throw ArgumentError("The relative name '" + relative + "' leaves its folder.");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (folder.empty()) return relative;
  return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

}  // namespace engine
