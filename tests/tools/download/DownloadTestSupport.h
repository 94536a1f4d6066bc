#pragma once
// A downloader's world: the pump and a group on the shared pool with frames paced by real time, a
// manual real clock (time-outs pass only when a test moves it), a private temporary folder for
// partial files, a folder the storage server serves and one for destinations, and the
// process-wide download state reset around each test. ServiceAccountTest adds a service account
// that the server's token endpoint knows.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "content/PackagedFolderTestSupport.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/download/GoogleJsonWebToken.h"
#include "content/download/ResumableDownloader.h"
#include "content/download/TrustedCertificates.h"
#include "engine/ByteTestSupport.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/Rsa.h"
#include "engine/time/RealClock.h"
#include "tools/storage-server/StorageServer.h"

namespace vemlo::testing {

// Clears the downloads' process-wide state before and after a test.
struct DownloadStateReset {
  DownloadStateReset() { Reset(); }
  ~DownloadStateReset() { Reset(); }
  static void Reset() {
    ResumableDownloader::ResetForTests();
    TrustedCertificates::ResetForTests();
    GoogleJsonWebToken::ResetForTests();
  }
};

// The whole file in one read (the soak reads hundreds of MiB back); empty when it is missing.
inline engine::Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  engine::Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The CRC-32/MPEG-2 a download is told to expect.
inline std::uint32_t CrcOf(engine::ByteSpan bytes) { return SecurityHashCrc32::Update(0xFFFFFFFFu, bytes); }

// Random bytes of a seed, eight at a time: large files in little time, even under the sanitizers.
inline engine::Bytes RandomFile(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  engine::Bytes out(size);
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t word = random();
    std::memcpy(out.data() + at, &word, std::min<std::size_t>(8, size - at));
  }
  return out;
}

inline void WriteAll(const std::string& path, engine::ByteSpan bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Leaves `bytes` as the downloader's partial file as an earlier, cut download would have: with
// the validator of the version it came from kept beside it (none when `validator` is empty).
inline void LeavePartial(const ResumableDownloader& downloader, engine::ByteSpan bytes, const std::string& validator) {
  WriteAll(downloader.CacheFilePath(), bytes);
  if (!validator.empty()) WriteAll(downloader.ValidatorFilePath(), engine::AsBytes(validator));
}

class DownloadTest : public DownloadStateReset, public PooledPackagedFolderTest {
 protected:
  DownloadTest() : clock(std::make_shared<engine::ManualRealClock>()), clock_scope(clock) {
    ResumableDownloader::SetTmpPath(folder.File("tmp"));
    std::filesystem::create_directories(folder.Path() / "www");
  }

  // Starts the storage server on the served folder.
  tools::StorageServer& StartServer(tools::StorageServer::Options options = {}) {
    options.root = folder.File("www");
    if (options.stall_bound_ms == tools::StorageServer::Options{}.stall_bound_ms) options.stall_bound_ms = 10000;
    server = std::make_unique<tools::StorageServer>(std::move(options));
    return *server;
  }
  void Serve(const std::string& name, engine::ByteSpan bytes) const { WriteAll(folder.File("www/" + name), bytes); }
  // The ETag the storage server gives the served file `name` now; empty when there is none.
  [[nodiscard]] std::string ServedETag(const std::string& name) const { return tools::StorageServer::ETagOf(folder.File("www/" + name)); }
  [[nodiscard]] std::string Destination(const std::string& name) const { return folder.File("save/" + name); }

  // A downloader of the server's `path` into the destination `name`.
  [[nodiscard]] std::shared_ptr<ResumableDownloader> Make(const std::string& path, const std::string& name) const {
    return std::make_shared<ResumableDownloader>(server->Url(path), Destination(name));
  }

  // Adds the downloader to the group and steps frames until it is done, at most `bound`; its
  // status, or null when the bound passed or it failed.
  std::shared_ptr<DownloadStatus> Run(const std::shared_ptr<ResumableDownloader>& downloader,
                                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::shared_ptr<DownloadStatus> status;
    downloader->then([&status](std::shared_ptr<DownloadStatus> result) { status = std::move(result); });
    group->AddTask(downloader, 20);
    EXPECT_TRUE(FramesUntil([&] { return downloader->IsDone(); }, bound)) << "the download did not end in time";
    EXPECT_TRUE(downloader->IsSucess()) << "a download's task never fails";
    return status;
  }

  [[nodiscard]] static std::string Sha256Hex(engine::ByteSpan bytes) { return engine::testing::Hex(engine::Sha256(bytes)); }

  std::shared_ptr<engine::ManualRealClock> clock;
  engine::ScopedRealClock clock_scope;
  std::unique_ptr<tools::StorageServer> server;
};

inline constexpr const char* kServiceAccountEmail = "reader@accounts.test";

class ServiceAccountTest : public DownloadTest {
 protected:
  static constexpr const char* kEmail = kServiceAccountEmail;

  // Starts the storage server with the account (and `options`), and points the token endpoint
  // setting at it.
  void StartServerWithAccount(tools::StorageServer::Options options = {}) {
    options.account_key = key.PublicParameters();
    options.account_email = kEmail;
    StartServer(std::move(options));
    GoogleJsonWebToken::SetTokenEndpoint(server->TokenUrl());
  }
  // Starts TryAuthenticate with a container of the account's key; `record` gets the task's result.
  std::shared_ptr<GoogleJsonWebToken::AuthTask> StartAuthentication(engine::Bytes container) {
    auto task = GoogleJsonWebToken::TryAuthenticate(kEmail, std::move(container), "read");
    task->then([this](std::shared_ptr<GoogleAuthResult> result) { record = std::move(result); });
    return task;
  }
  // The same with the default container password, stepped to its end.
  std::shared_ptr<GoogleAuthResult> Authenticate() {
    const auto task = StartAuthentication(key.ToPkcs12(GoogleJsonWebToken::kDefaultContainerPassword));
    EXPECT_TRUE(FramesUntil([&] { return task->IsDone(); }));
    EXPECT_TRUE(task->IsSucess());
    return record;
  }

  engine::RsaPrivateKey key = engine::RsaPrivateKey::Generate(1024);
  std::shared_ptr<GoogleAuthResult> record;
};

}  // namespace vemlo::testing
