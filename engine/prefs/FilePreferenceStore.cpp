#include "engine/prefs/FilePreferenceStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <system_error>

#include "engine/Errors.h"
#include "engine/Log.h"

namespace engine {

namespace {

// The file holds {"ints": {key: value, ...}}; other top-level members are left for later versions.
constexpr const char* kIntsMember = "ints";

bool FitsInt(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<int>::max();
  if (!value.is_number_integer()) return false;
  const auto number = value.get<std::int64_t>();
  return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
}

// Makes a rename in `folder` durable; a folder that cannot be opened for this is not an error.
void FlushFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

FilePreferenceStore::FilePreferenceStore(std::filesystem::path folder, const FileSystem& files)
    : files_(&files), folder_(std::move(folder)), file_(folder_ / kFileName) {
  Load();
}

void FilePreferenceStore::Load() {
  std::error_code error;
  if (!std::filesystem::exists(file_, error)) return;  // a first run

  const auto damaged = [this](const std::string& why) {
    Log::Warning("Preference file " + file_.string() + " is damaged (" + why + "); it reads as empty.");
  };
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in.is_open() || in.bad()) {
    damaged("it cannot be read");
    return;
  }

  const auto document = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return damaged("not a JSON document");
  if (!document.is_object()) return damaged("not a JSON object");
  const auto ints = document.find(kIntsMember);
  if (ints == document.end() || !ints->is_object()) return damaged("no \"ints\" object");

  IntMap values;
  for (const auto& [key, value] : ints->items()) {
    if (!FitsInt(value)) return damaged("the value of \"" + key + "\" is not a 32-bit integer");
    values.emplace(key, value.get<int>());
  }
  ReplaceAll(std::move(values));
}

void FilePreferenceStore::OnChanged() {
  nlohmann::json ints = nlohmann::json::object();
  for (const auto& [key, value] : Ints()) ints[key] = value;
  const std::string bytes = nlohmann::json{{kIntsMember, ints}}.dump(2) + "\n";

  auto temporary = file_;
  temporary += ".tmp";
  try {
    std::filesystem::create_directories(folder_);
    {
      const auto stream = files_->OpenStream(temporary.string(), FileMode::Create, FileAccess::Write);
      stream->Write(AsBytes(bytes));
      stream->FlushToDisk();
    }
    files_->Replace(temporary.string(), file_.string());
    FlushFolder(folder_);
    last_save_ok_ = true;
  } catch (const std::exception& error) {
    last_save_ok_ = false;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(temporary, ignored)) std::filesystem::remove(temporary, ignored);
    Log::Error("Preferences could not be saved to " + file_.string() + ": " + error.what());
  }
}

}  // namespace engine
