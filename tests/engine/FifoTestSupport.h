#pragma once
// FIFOs in a content file's place, for the tests of readers that must refuse them at once: a FIFO
// that nobody writes holds an opening for reading until a writer comes, so a reader that opens it
// plainly waits for ever.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace engine::testing {

// A FIFO made at `path`, with its folders.
inline std::filesystem::path MakeFifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// Runs `read` on this thread with a time bound: a reader still waiting on `fifo` after `bound`
// fails the test, and writers that open the FIFO then let it go (each opening of it, for as long
// as the read lasts), so the test ends.
inline void WithinSeconds(const std::filesystem::path& fifo, const std::function<void()>& read,
                          std::chrono::seconds bound = std::chrono::seconds(10)) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, bound, [&] { return done; })) return;
    ADD_FAILURE() << "the read waited on " << fifo;
    do {
      // Without waiting itself: the opening succeeds only while a reader waits in its own opening.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    } while (!changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; }));
  });
  struct Done {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& done;
    std::thread& watch;
    ~Done() {
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      changed.notify_all();
      watch.join();
    }
  } ended{mutex, changed, done, watch};
  read();
}

}  // namespace engine::testing
