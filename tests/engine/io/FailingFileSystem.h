#pragma once
// File system doubles: the local file system with a hook before every call, so a test can fail a
// call, slow it down or write it down. A call is named by what it does ("open", "write", "move
// over", ...) and the path it is about. Counted: every call of the file system itself, and every
// read, write, flush, length change, seek, length query, path check, removal and move of a stream
// or held file it opened. Queries of what a file already knows (its path, whether it was made)
// are not calls. It also counts the streams it opened that are still alive, so a test can tell
// that a failure leaked none. It must outlive the streams it opens.
//
// The hooks may run on any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/FileSystem.h"
#include "engine/io/IoErrors.h"

namespace engine::testing {

class ObservedFileSystem : public FileSystem {
 public:
  [[nodiscard]] int OpenStreams() const noexcept { return open_streams_.load(); }

  std::unique_ptr<Stream> OpenStream(const std::string& path, FileMode mode, OpenFor access) const override {
    Before("open", path);
    return std::make_unique<Observed<Stream>>(*this, path, Local().OpenStream(path, mode, access));
  }
  std::unique_ptr<Stream> OpenContent(const std::string& path) const override {
    Before("open", path);
    return std::make_unique<Observed<Stream>>(*this, path, Local().OpenContent(path));
  }
  void Replace(const std::string& from, const std::string& to) const override {
    Before("replace", from + " -> " + to);
    Local().Replace(from, to);
  }
  std::unique_ptr<HeldFile> OpenHeld(const std::string& path) const override {
    Before("open held", path);
    auto inner = Local().OpenHeld(path);
    if (!inner) return nullptr;
    return std::make_unique<ObservedHeldFile>(*this, path, std::move(inner));
  }
  void MakePrivateFolder(const std::string& folder) const override {
    Before("make private folder", folder);
    Local().MakePrivateFolder(folder);
  }
  void MakeFolders(const std::string& folder) const override {
    Before("make folders", folder);
    Local().MakeFolders(folder);
  }
  void FlushFolder(const std::string& folder) const override {
    Before("flush folder", folder);
    Local().FlushFolder(folder);
  }
  void RemoveFile(const std::string& path) const override {
    Before("remove", path);
    Local().RemoveFile(path);
  }

 protected:
  // Runs before each call; throwing fails the call (it is not made).
  virtual void Before(const char* call, const std::string& path) const = 0;

 private:
  // The stream calls, observed, around the inner stream or held file.
  template <class Interface>
  class Observed : public Interface {
   public:
    Observed(const ObservedFileSystem& files, std::string path, std::unique_ptr<Interface> inner)
        : files_(files), path_(std::move(path)), inner_(std::move(inner)) {
      ++files_.open_streams_;
    }
    ~Observed() override { --files_.open_streams_; }

    bool CanRead() const override { return inner_->CanRead(); }
    bool CanSeek() const override { return inner_->CanSeek(); }
    bool CanWrite() const override { return inner_->CanWrite(); }
    std::int64_t Length() const override { return Call("length", [&] { return inner_->Length(); }); }
    std::int64_t Position() const override { return inner_->Position(); }
    void SetPosition(std::int64_t position) override { inner_->SetPosition(position); }
    std::int64_t Seek(std::int64_t offset, SeekFrom origin) override { return Call("seek", [&] { return inner_->Seek(offset, origin); }); }
    void SetLength(std::int64_t length) override { Call("set length", [&] { inner_->SetLength(length); }); }
    std::size_t Read(MutableByteSpan buffer) override { return Call("read", [&] { return inner_->Read(buffer); }); }
    void Write(ByteSpan data) override { Call("write", [&] { inner_->Write(data); }); }
    void Flush() override { Call("flush", [&] { inner_->Flush(); }); }
    void FlushToDisk() override { Call("flush to disk", [&] { inner_->FlushToDisk(); }); }
    void Dispose() override { inner_->Dispose(); }
    bool IsDisposed() const override { return inner_->IsDisposed(); }

   protected:
    template <class F>
    auto Call(const char* call, F&& work) const {
      files_.Before(call, CurrentPath());
      return work();
    }
    // Where the file is now (a held file may have moved).
    virtual std::string CurrentPath() const { return path_; }

    const ObservedFileSystem& files_;
    std::string path_;
    std::unique_ptr<Interface> inner_;
  };

  class ObservedHeldFile final : public Observed<HeldFile> {
   public:
    using Observed<HeldFile>::Observed;
    const std::string& Path() const override { return inner_->Path(); }
    bool WasCreated() const override { return inner_->WasCreated(); }
    void StartFlushToDisk() override { Call("start flush to disk", [&] { inner_->StartFlushToDisk(); }); }
    bool IsAtPath() const override { return Call("is at path", [&] { return inner_->IsAtPath(); }); }
    void RemoveFromPath() override { Call("remove from path", [&] { inner_->RemoveFromPath(); }); }
    void MoveOver(const std::string& destination) override {
      files_.Before("move over", inner_->Path() + " -> " + destination);
      inner_->MoveOver(destination);
    }

   private:
    std::string CurrentPath() const override { return inner_->Path(); }
  };

  mutable std::atomic<int> open_streams_{0};
};

// Fails its N-th call by raising IoError, once.
class FailingFileSystem final : public ObservedFileSystem {
 public:
  // Fails call number `failAt` (from 1); 0 fails nothing.
  explicit FailingFileSystem(int failAt) : fail_at_(failAt) {}

  [[nodiscard]] int Calls() const noexcept { return calls_.load(); }
  // Whether the failing call was reached.
  [[nodiscard]] bool Failed() const noexcept { return fail_at_ > 0 && calls_.load() >= fail_at_; }
  // The call that failed ("write /tmp/x"), empty while none has.
  [[nodiscard]] std::string FailedCall() const {
    std::lock_guard lock(mutex_);
    return failed_call_;
  }

 protected:
  void Before(const char* call, const std::string& path) const override {
    if (++calls_ != fail_at_) return;
    {
      std::lock_guard lock(mutex_);
      failed_call_ = std::string(call) + " " + path;
    }
    throw IoError("injected failure of call " + std::to_string(fail_at_) + " (" + call + " " + path + ")");
  }

 private:
  int fail_at_;
  mutable std::atomic<int> calls_{0};
  mutable std::mutex mutex_;
  mutable std::string failed_call_;
};

// Refuses every call by raising IoError while it is told to (a folder that takes no writes), and
// passes every call through otherwise.
class RefusingFileSystem final : public ObservedFileSystem {
 public:
  void Refuse(bool refusing) noexcept { refusing_ = refusing; }

 protected:
  void Before(const char* call, const std::string& path) const override {
    if (refusing_) throw IoError(std::string("the file system refuses to ") + call + " " + path + " (as told to)");
  }

 private:
  std::atomic<bool> refusing_{false};
};

// Writes every call down, in order.
class RecordingFileSystem final : public ObservedFileSystem {
 public:
  // "call path" for each call so far.
  [[nodiscard]] std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 protected:
  void Before(const char* call, const std::string& path) const override {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(call) + " " + path);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

}  // namespace engine::testing
