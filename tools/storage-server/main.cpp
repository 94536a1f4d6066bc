// The storage server as a program: serves a folder on 127.0.0.1 until it is interrupted or has
// had no request for --idle seconds (so a forgotten server does not linger).

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "engine/crypto/Rsa.h"
#include "engine/io/FileStream.h"
#include "cli/CommandLine.h"
#include "tools/storage-server/StorageServerCommandLine.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

// The account container's password: a setting, never a flag (flags show in process lists).
std::string AccountPassword() {
  const char* set = std::getenv("STORAGE_SERVER_ACCOUNT_PASSWORD");
  return set ? set : "plumvexird";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vemlo::tools;
  StorageServerCommandLine line;
  auto command_line = StorageServerCommandLine::Line(line);
  if (const auto exit = vemlo::cli::Read(command_line, argc, argv)) return *exit;
  try {
    if (!line.account_file.empty()) {
      const auto container = engine::FileStream::OpenContent(line.account_file)->ReadToEnd();
      line.options.account_key = engine::RsaPrivateKey::FromPkcs12(container, AccountPassword()).PublicParameters();
    }
    StorageServer server(line.options);
    for (const auto& [path, faults] : line.faults) server.SetFaults(path, faults);
    server.SetFailEvery(line.fail_every, line.fail_every_status);
    server.SetTokenFault(line.token_fault);
    std::cout << "storage-server: serving " << line.options.root << " at " << server.Url("/");
    if (line.options.account_key) std::cout << " (token endpoint " << server.TokenUrl() << ")";
    std::cout << std::endl;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    JournalPrinter printer;
    const auto print = [&] {
      if (line.journal)
        for (const auto& text : printer.EndedSinceLastCall(server.Journal())) std::cout << text << std::endl;
    };
    while (!g_interrupted && server.IdleMilliseconds() < static_cast<std::int64_t>(line.idle_seconds) * 1000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      print();
    }
    std::cout << "storage-server: stopping" << (g_interrupted ? "" : " after " + std::to_string(line.idle_seconds) + " s without requests") << std::endl;
    server.Stop();
    print();  // the answers that Stop ended
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "storage-server: " << e.what() << "\n";
    return 1;
  }
}
