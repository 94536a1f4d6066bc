#pragma once
// A file of content (a data asset, a sound clip, a picture, the preference file) opened for
// reading: regular files only, sized before a byte is read. Something else in a content file's
// place (a folder, a FIFO, a device, a socket) is refused at once: the file is opened without
// waiting, so a FIFO that nobody writes cannot hold a load up, and a device is never read. The
// caller checks Size() against its own bound (ContentLimits) before it reads, and the read fills a
// buffer of exactly that size, so a file costs its own length and no more.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/io/Bytes.h"
#include "engine/io/FileStream.h"
#include "engine/io/IoErrors.h"

namespace engine {

class ContentFile {
 public:
  // Opened as FileStream::OpenContent opens it: FileNotFoundError when nothing is at `path`;
  // IoError naming it when it is no regular file or cannot be opened.
  explicit ContentFile(const std::filesystem::path& path);

  // The length the file had when it was opened.
  [[nodiscard]] std::uint64_t Size() const noexcept { return size_; }
  [[nodiscard]] FileStream& Stream() noexcept { return *stream_; }

  // Every byte of the file from its start, at most Size() of them (fewer when it has shrunk since
  // it was opened). IoError when a read fails.
  [[nodiscard]] std::string ReadText();
  [[nodiscard]] Bytes ReadBytes();

 private:
  std::unique_ptr<FileStream> stream_;
  std::uint64_t size_ = 0;
};

}  // namespace engine
