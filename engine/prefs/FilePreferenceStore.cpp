#include "engine/prefs/FilePreferenceStore.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "engine/ContentFile.h"
#include "engine/ContentJson.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/io/IoErrors.h"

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

// How many bad entries the damaged-file warning names; it counts the rest.
constexpr std::size_t kNamedBadEntries = 3;

// A value that is no 32-bit integer, as the warning shows it: a text quoted short, a container by
// its size, anything else (a number, true, null) as its own short JSON.
std::string Described(const nlohmann::json& value) {
  if (value.is_string()) return QuoteForLog(value.get_ref<const std::string&>());
  if (value.is_object()) return "an object of " + std::to_string(value.size()) + " members";
  if (value.is_array()) return "an array of " + std::to_string(value.size()) + " items";
  return value.dump();
}

// A content limit's error as a reason in the damaged-file warning: without its closing stop.
std::string Reason(const FormatError& error) {
  std::string text = error.what();
  if (text.ends_with('.')) text.pop_back();
  return text;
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
    Log::Warning("Preference file " + file_.string() + " is damaged (" + why + "); the next save keeps it beside the new file, with the suffix " +
                 std::string(kDamagedSuffix) + ".");
  };
  if (std::filesystem::is_directory(file_, error)) return damaged("it is a folder, not a file; it reads as empty");
  // Only a regular file is read, opened without waiting (a FIFO there cannot hold the start up).
  // One longer than a preference file may be is not read at all: like one that cannot be read, the
  // next save moves it aside instead of copying it.
  std::optional<ContentFile> content;
  try {
    content.emplace(file_);
  } catch (const IoError&) {
    return damaged(std::filesystem::is_regular_file(file_, error) ? "it cannot be read; it reads as empty"
                                                                   : "it is not a regular file; it reads as empty");
  }
  try {
    CheckContentJsonLength(content->Size(), "it");
  } catch (const FormatError& e) {
    return damaged(Reason(e) + "; it is not read and reads as empty");
  }
  try {
    // What the copy set aside will hold, should the file turn out damaged.
    damaged_bytes_ = content->ReadText();
  } catch (const IoError&) {
    return damaged("it cannot be read; it reads as empty");
  }
  content.reset();

  nlohmann::json document;
  try {
    document = ParseContentJsonKeepingParserErrors<nlohmann::json>(*damaged_bytes_, "it");
  } catch (const nlohmann::json::exception&) {
    return damaged("not a JSON document; it reads as empty");
  } catch (const FormatError& e) {
    return damaged(Reason(e) + "; it reads as empty");  // past a content limit
  }
  if (!document.is_object()) return damaged("not a JSON object; it reads as empty");
  const auto ints = document.find(kIntsMember);
  if (ints == document.end() || !ints->is_object()) return damaged("no \"ints\" object; it reads as empty");

  // Every bad entry is left out, and one warning names the first few and counts the rest.
  IntMap values;
  std::size_t bad = 0;
  std::string named;
  for (const auto& [key, value] : ints->items()) {
    if (FitsInt(value)) {
      values.emplace(key, value.get<int>());
      continue;
    }
    if (++bad > kNamedBadEntries) continue;
    if (bad > 1) named += ", ";
    named += QuoteForLog(key) + " is " + Described(value);
  }
  if (bad == 1) damaged("the entry " + named + ", not a 32-bit integer; it is left out");
  if (bad > 1)
    damaged(std::to_string(bad) + " entries are not 32-bit integers and are left out: " + named +
            (bad > kNamedBadEntries ? ", and " + std::to_string(bad - kNamedBadEntries) + " more" : std::string()));
  on_disk_ = values;
  ReplaceAll(std::move(values));
  if (!damaged_) damaged_bytes_.reset();
}

std::optional<int> FilePreferenceStore::SavedInt(std::string_view key) const {
  const auto it = on_disk_.find(key);
  if (it == on_disk_.end()) return std::nullopt;
  return it->second;
}

std::filesystem::path FilePreferenceStore::FreeAsideName() const {
  auto aside = file_;
  aside += kDamagedSuffix;
  for (int n = 2; std::filesystem::exists(aside); ++n) {
    aside = file_;
    aside += std::string(kDamagedSuffix) + "." + std::to_string(n);
  }
  return aside;
}

void FilePreferenceStore::CopyDamaged(const std::filesystem::path& aside, std::filesystem::path& copied) const {
  const auto stream = files_->OpenStream(aside.string(), FileMode::NewOnly, OpenFor::Writing);
  copied = aside;
  stream->Write(AsBytes(*damaged_bytes_));
  stream->FlushToDisk();
}

// The file on disk is only ever replaced whole, by the rename of a finished new one. A damaged
// file that could be read is kept by a copy written before that rename, so a save that fails
// leaves it in place; one that could not be read (a folder, a file without read permission) is
// moved aside first and put back when the save fails.
void FilePreferenceStore::OnChanged() {
  nlohmann::json ints = nlohmann::json::object();
  for (const auto& [key, value] : Ints()) ints[key] = value;
  const std::string bytes = nlohmann::json{{kIntsMember, ints}}.dump(2) + "\n";

  std::filesystem::path copied;  // the damaged file's copy that this save wrote
  std::filesystem::path moved;   // where this save moved the damaged file
  std::string notDurable;        // why the new file, in place, may not outlast a power loss
  try {
    std::filesystem::create_directories(folder_);
    if (damaged_) {
      const auto aside = FreeAsideName();
      if (damaged_bytes_) {
        CopyDamaged(aside, copied);
      } else {
        files_->Replace(file_.string(), aside.string());
        moved = aside;
      }
    }
    try {
      files_->WriteWholeFile(file_.string(), AsBytes(bytes));
    } catch (const NotDurableError& error) {
      notDurable = error.what();  // the new file is in place: nothing is undone
    }
  } catch (const std::exception& error) {
    last_save_ok_ = false;
    last_save_error_ = error.what();
    std::error_code ignored;
    if (!copied.empty()) std::filesystem::remove(copied, ignored);
    if (!moved.empty()) PutBack(moved);
    Log::Error("Preferences could not be saved to " + file_.string() + ": " + error.what());
    return;
  }
  if (damaged_) {
    damaged_ = false;
    damaged_bytes_.reset();
    set_aside_ = copied.empty() ? moved : copied;
    Log::Warning("The damaged preference file was set aside as " + set_aside_.string() + ".");
  }
  on_disk_ = Ints();
  last_save_ok_ = notDurable.empty();
  last_save_error_ = notDurable;
  if (!notDurable.empty()) Log::Error("Preferences were saved to " + file_.string() + ", not durably: " + notDurable);
}

void FilePreferenceStore::PutBack(const std::filesystem::path& moved) {
  try {
    files_->Replace(moved.string(), file_.string());
  } catch (const std::exception& error) {
    // It stays where it is, already set aside; the next save writes a new file beside it.
    damaged_ = false;
    set_aside_ = moved;
    Log::Error("The damaged preference file could not be put back from " + moved.string() + ": " + error.what());
  }
}

}  // namespace engine
