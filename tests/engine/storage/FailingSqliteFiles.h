#pragma once
// An SQLite file layer (VFS) for fault injection: the default layer, except that its N-th I/O
// call (a read, write, sync or truncation of any file SQLite opens through it) fails with an
// I/O error, either once or, like a full disk, from then on. It counts the files it has open, so
// a test can tell that a failure leaked none. One exists at a time; it is registered under kName
// while it lives, never as the default layer.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace engine::testing {

class FailingSqliteFiles {
 public:
  static constexpr const char* kName = "vemlo-failing-files";

  FailingSqliteFiles() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = sqlite3_vfs{};
    vfs_.iVersion = 2;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.mxPathname = base_->mxPathname;
    vfs_.zName = kName;
    vfs_.xOpen = &Open;
    vfs_.xDelete = [](sqlite3_vfs*, const char* name, int sync) { return base_->xDelete(base_, name, sync); };
    vfs_.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) { return base_->xAccess(base_, name, flags, out); };
    vfs_.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
      return base_->xFullPathname(base_, name, size, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs*, const char* name) { return base_->xDlOpen(base_, name); };
    vfs_.xDlError = [](sqlite3_vfs*, int size, char* out) { base_->xDlError(base_, size, out); };
    vfs_.xDlSym = [](sqlite3_vfs*, void* handle, const char* name) { return base_->xDlSym(base_, handle, name); };
    vfs_.xDlClose = [](sqlite3_vfs*, void* handle) { base_->xDlClose(base_, handle); };
    vfs_.xRandomness = [](sqlite3_vfs*, int size, char* out) { return base_->xRandomness(base_, size, out); };
    vfs_.xSleep = [](sqlite3_vfs*, int micros) { return base_->xSleep(base_, micros); };
    vfs_.xCurrentTime = [](sqlite3_vfs*, double* out) { return base_->xCurrentTime(base_, out); };
    vfs_.xGetLastError = [](sqlite3_vfs*, int size, char* out) { return base_->xGetLastError(base_, size, out); };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) { return base_->xCurrentTimeInt64(base_, out); };
    EXPECT_EQ(sqlite3_vfs_register(&vfs_, 0), SQLITE_OK);
  }
  ~FailingSqliteFiles() { sqlite3_vfs_unregister(&vfs_); }
  FailingSqliteFiles(const FailingSqliteFiles&) = delete;
  FailingSqliteFiles& operator=(const FailingSqliteFiles&) = delete;

  // Fails call `n` (from 1, counted from now), and every later one too when `persistent`; 0
  // fails nothing.
  void FailAt(int n, bool persistent) {
    calls_ = 0;
    fail_at_ = n;
    persistent_ = persistent;
  }
  [[nodiscard]] int Calls() const { return calls_; }
  [[nodiscard]] bool Failed() const { return fail_at_ > 0 && calls_ >= fail_at_; }
  [[nodiscard]] int OpenFiles() const { return open_files_; }

 private:
  static inline sqlite3_vfs* base_ = nullptr;
  static inline std::atomic<int> calls_{0};
  static inline std::atomic<int> fail_at_{0};
  static inline std::atomic<bool> persistent_{false};
  static inline std::atomic<int> open_files_{0};

  struct File {
    sqlite3_file base;
    sqlite3_file* real;  // the default layer's file, in the same allocation after this one
  };

  static File* Of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
  static sqlite3_file* Real(sqlite3_file* file) { return Of(file)->real; }
  static bool ShouldFail() {
    const int call = ++calls_;
    return fail_at_ > 0 && (call == fail_at_ || (persistent_ && call > fail_at_));
  }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = Of(file);
    self->real = reinterpret_cast<sqlite3_file*>(self + 1);
    std::memset(self->real, 0, static_cast<std::size_t>(base_->szOsFile));
    const int code = base_->xOpen(base_, name, self->real, flags, outFlags);
    self->base.pMethods = code == SQLITE_OK ? &kMethods : nullptr;
    if (code == SQLITE_OK) ++open_files_;
    return code;
  }

  static constexpr sqlite3_io_methods kMethods = {
      2,
      [](sqlite3_file* f) {
        --open_files_;
        const auto* real = Real(f);
        return real->pMethods ? real->pMethods->xClose(Real(f)) : SQLITE_OK;
      },
      [](sqlite3_file* f, void* out, int size, sqlite3_int64 at) {
        return ShouldFail() ? SQLITE_IOERR_READ : Real(f)->pMethods->xRead(Real(f), out, size, at);
      },
      [](sqlite3_file* f, const void* in, int size, sqlite3_int64 at) {
        return ShouldFail() ? SQLITE_IOERR_WRITE : Real(f)->pMethods->xWrite(Real(f), in, size, at);
      },
      [](sqlite3_file* f, sqlite3_int64 size) {
        return ShouldFail() ? SQLITE_IOERR_TRUNCATE : Real(f)->pMethods->xTruncate(Real(f), size);
      },
      [](sqlite3_file* f, int flags) { return ShouldFail() ? SQLITE_IOERR_FSYNC : Real(f)->pMethods->xSync(Real(f), flags); },
      [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
      [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
      [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
      [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
      [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
      [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
      [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
      [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); },
      [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
      [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
      nullptr,
      nullptr,
  };

  sqlite3_vfs vfs_{};
};

}  // namespace engine::testing
