// A disk slower than the network: while the writer is behind, the transfer is held back, so what
// has been received and not yet written stays bounded however large the file, and the time it is
// held back is not taken for a silent server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "content/download/FileDownloadHandler.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/web/WebTransfer.h"
#include "tools/download/DownloadTestSupport.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;

// Every write to the partial file sleeps first; before it, the test notes how far the server is
// ahead of the file: those bytes wait in this process (or in the sockets between).
class SlowDisk final : public engine::testing::ObservedFileSystem {
 public:
  SlowDisk(const tools::StorageServer& server, std::string path, std::string partial)
      : server_(server), path_(std::move(path)), partial_(std::move(partial)) {}

  [[nodiscard]] std::uint64_t MostAhead() const noexcept { return most_ahead_.load(); }
  [[nodiscard]] int Writes() const noexcept { return writes_.load(); }

 protected:
  void Before(const char* call, const std::string& path) const override {
    if (std::string_view(call) != "write" || path != partial_) return;
    ++writes_;
    const auto journal = server_.Journal(path_);
    std::error_code missing;
    const auto written = std::filesystem::file_size(partial_, missing);
    if (!journal.empty() && !missing && journal.back().body_sent > written)
      most_ahead_.store(std::max<std::uint64_t>(most_ahead_.load(), journal.back().body_sent - written));
    std::this_thread::sleep_for(3ms);
  }

 private:
  const tools::StorageServer& server_;
  std::string path_;
  std::string partial_;
  mutable std::atomic<std::uint64_t> most_ahead_{0};
  mutable std::atomic<int> writes_{0};
};

// The most a loopback connection's kernel buffers may hold: the largest receive buffer the
// kernel grows a socket to and the largest send buffer (the third figure of each setting). The
// kernel, not this process, holds those bytes; 6 MiB and 4 MiB where the settings cannot be read.
std::uint64_t SocketBuffersMost() {
  const auto most = [](const char* setting, std::uint64_t otherwise) {
    std::ifstream in(setting);
    std::uint64_t least = 0, usual = 0, largest = 0;
    return in >> least >> usual >> largest ? largest : otherwise;
  };
  return most("/proc/sys/net/ipv4/tcp_rmem", std::uint64_t{6} << 20) + most("/proc/sys/net/ipv4/tcp_wmem", std::uint64_t{4} << 20);
}

class DownloadMemoryThreads : public testing::DownloadTest {};

TEST_F(DownloadMemoryThreads, ASlowDiskHoldsTheTransferBackInsteadOfFillingMemory) {
  // What the receiver and the web worker may hold, the sockets' buffers and a margin besides; the
  // file is twice as large, so a transfer that was not held back would be far past it.
  const std::uint64_t bound = FileDownloadHandler::kMaxQueued + engine::internal::WebTransfer::kMaxBuffered + SocketBuffersMost() +
                              (std::uint64_t{2} << 20);
  const auto kSize = static_cast<std::size_t>(std::max<std::uint64_t>(std::uint64_t{48} << 20, 2 * bound));
  const engine::Bytes content = testing::RandomFile(kSize, 48);
  StartServer();
  Serve("big.bin", content);
  auto downloader = Make("/big.bin", "big.bin");
  downloader->SetTimeout(1);  // held back for longer than that in all: not a stall
  SlowDisk disk(*server, "/big.bin", downloader->CacheFilePath());
  downloader->SetFileSystem(disk);
  const auto status = Run(downloader, 60s);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->OK);
  EXPECT_EQ(status->Code, E_DOWNLOAD_ERROR_CODE::NONE);
  EXPECT_EQ(server->Journal("/big.bin").size(), 1u);
  EXPECT_TRUE(testing::ReadAll(Destination("big.bin")) == content);
  EXPECT_GT(disk.Writes(), 100);
  EXPECT_LT(disk.MostAhead(), bound) << "received and not written: " << disk.MostAhead();
}

}  // namespace
}  // namespace vemlo
