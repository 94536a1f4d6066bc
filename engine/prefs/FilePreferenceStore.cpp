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
    damaged_ = true;
    Log::Warning("Preference file " + file_.string() + " is damaged (" + why + "); before the next save overwrites it, it is set aside beside it with the suffix " +
                 std::string(kDamagedSuffix) + ".");
  };
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in.is_open() || in.bad()) return damaged("it cannot be read; it reads as empty");

  const auto document = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return damaged("not a JSON document; it reads as empty");
  if (!document.is_object()) return damaged("not a JSON object; it reads as empty");
  const auto ints = document.find(kIntsMember);
  if (ints == document.end() || !ints->is_object()) return damaged("no \"ints\" object; it reads as empty");

  IntMap values;
  for (const auto& [key, value] : ints->items()) {
    if (FitsInt(value)) {
      values.emplace(key, value.get<int>());
    } else {
      damaged("the entry \"" + key + "\" is " + value.dump() + ", not a 32-bit integer; it is left out");
    }
  }
  on_disk_ = values;
  ReplaceAll(std::move(values));
}

std::optional<int> FilePreferenceStore::SavedInt(std::string_view key) const {
  const auto it = on_disk_.find(key);
  if (it == on_disk_.end()) return std::nullopt;
  return it->second;
}

void FilePreferenceStore::SetDamagedFileAside() {
  auto aside = file_;
  aside += kDamagedSuffix;
  for (int n = 2; std::filesystem::exists(aside); ++n) {
    aside = file_;
    aside += std::string(kDamagedSuffix) + "." + std::to_string(n);
  }
  files_->Replace(file_.string(), aside.string());
  damaged_ = false;
  set_aside_ = aside;
  Log::Warning("The damaged preference file was set aside as " + aside.string() + ".");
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
    // Only once the new file is whole: a save that fails before leaves the damaged file in place.
    if (damaged_) SetDamagedFileAside();
    files_->Replace(temporary.string(), file_.string());
    FlushFolder(folder_);
    on_disk_ = Ints();
    last_save_ok_ = true;
    last_save_error_.clear();
  } catch (const std::exception& error) {
    last_save_ok_ = false;
    last_save_error_ = error.what();
    std::error_code ignored;
    if (std::filesystem::is_regular_file(temporary, ignored)) std::filesystem::remove(temporary, ignored);
    Log::Error("Preferences could not be saved to " + file_.string() + ": " + error.what());
  }
}

}  // namespace engine
