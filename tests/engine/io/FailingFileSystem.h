#pragma once
// A file system double for fault injection: the local file system, except that its N-th call
// raises IoError, once. Calls are counted in the order they are made: opening a stream, putting a
// file in place, flushing a folder, and every read, write, flush, length change, seek and length query on a stream it
// opened. It also counts the streams it opened that are still alive, so a test can tell that a
// failure leaked none. It must outlive the streams it opens.

#include <memory>
#include <string>
#include <utility>

#include "engine/io/FileSystem.h"
#include "engine/io/IoErrors.h"

namespace engine::testing {

class FailingFileSystem final : public FileSystem {
 public:
  // Fails call number `failAt` (from 1); 0 fails nothing.
  explicit FailingFileSystem(int failAt) : fail_at_(failAt) {}

  [[nodiscard]] int Calls() const noexcept { return calls_; }
  // Whether the failing call was reached.
  [[nodiscard]] bool Failed() const noexcept { return fail_at_ > 0 && calls_ >= fail_at_; }
  [[nodiscard]] int OpenStreams() const noexcept { return open_streams_; }

  std::unique_ptr<Stream> OpenStream(const std::string& path, FileMode mode, FileAccess access) const override {
    Count("open", path);
    return std::make_unique<CountedStream>(*this, path, Local().OpenStream(path, mode, access));
  }
  void Replace(const std::string& from, const std::string& to) const override {
    Count("replace", from + " -> " + to);
    Local().Replace(from, to);
  }
  void FlushFolder(const std::string& folder) const override {
    Count("flush folder", folder);
    Local().FlushFolder(folder);
  }

 private:
  class CountedStream final : public Stream {
   public:
    CountedStream(const FailingFileSystem& files, std::string path, std::unique_ptr<Stream> inner)
        : files_(files), path_(std::move(path)), inner_(std::move(inner)) {
      ++files_.open_streams_;
    }
    ~CountedStream() override { --files_.open_streams_; }

    bool CanRead() const override { return inner_->CanRead(); }
    bool CanSeek() const override { return inner_->CanSeek(); }
    bool CanWrite() const override { return inner_->CanWrite(); }
    std::int64_t Length() const override {
      files_.Count("length", path_);
      return inner_->Length();
    }
    std::int64_t Position() const override { return inner_->Position(); }
    void SetPosition(std::int64_t position) override { inner_->SetPosition(position); }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
      files_.Count("seek", path_);
      return inner_->Seek(offset, origin);
    }
    void SetLength(std::int64_t length) override {
      files_.Count("set length", path_);
      inner_->SetLength(length);
    }
    std::size_t Read(MutableByteSpan buffer) override {
      files_.Count("read", path_);
      return inner_->Read(buffer);
    }
    void Write(ByteSpan data) override {
      files_.Count("write", path_);
      inner_->Write(data);
    }
    void Flush() override {
      files_.Count("flush", path_);
      inner_->Flush();
    }
    void FlushToDisk() override {
      files_.Count("flush to disk", path_);
      inner_->FlushToDisk();
    }
    void Dispose() override { inner_->Dispose(); }
    bool IsDisposed() const override { return inner_->IsDisposed(); }

   private:
    const FailingFileSystem& files_;
    std::string path_;
    std::unique_ptr<Stream> inner_;
  };

  void Count(const char* call, const std::string& path) const {
    if (++calls_ == fail_at_) throw IoError("injected failure of call " + std::to_string(calls_) + " (" + call + " " + path + ")");
  }

  int fail_at_;
  mutable int calls_ = 0;
  mutable int open_streams_ = 0;
};

}  // namespace engine::testing
