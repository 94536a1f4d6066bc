/*
 * Opens a content file and reads it whole, rewinding the shared stream before each read so that
 * reads can be repeated.
 */
#include "engine/ContentFile.h"

namespace engine {

// Member order matters: stream_ is declared before size_, so it is open when Length() is called.
ContentFile::ContentFile(const std::filesystem::path& path)
    : stream_(FileStream::OpenContent(path.string())), size_(static_cast<std::uint64_t>(stream_->Length())) {}

std::string ContentFile::ReadText() {
  std::string text(static_cast<std::size_t>(size_), '\0');
  stream_->SetPosition(0);
  // Drops the unfilled tail: with size_ 10 and 7 bytes read, the text ends at 7, without trailing
  // zeros.
  text.resize(stream_->Read(MutableByteSpan(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
  return text;
}

Bytes ContentFile::ReadBytes() {
  Bytes bytes(static_cast<std::size_t>(size_));
  stream_->SetPosition(0);
  bytes.resize(stream_->Read(bytes));
  return bytes;
}

}  // namespace engine
