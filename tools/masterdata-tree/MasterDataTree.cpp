#include "tools/masterdata-tree/MasterDataTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "content/crypto/BinaryUtil.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "engine/ContentFile.h"
#include "engine/Errors.h"
#include "engine/LogQuote.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/Rsa.h"
#include "engine/crypto/SecureWipe.h"
#include "engine/io/FileSystem.h"
#include "engine/io/HostFolders.h"

namespace vemlo::tools {

namespace fs = std::filesystem;

namespace {

std::string HexOf(engine::ByteSpan bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string ShortHash(std::string_view text) { return HexOf(engine::Sha256(engine::AsBytes(text))).substr(0, 32); }

// A regular file's text (see ContentFile): something else in its place is refused, never waited on.
std::string ReadText(const fs::path& path) {
  try {
    engine::ContentFile file(path);
    auto text = file.ReadText();
    if (text.size() == file.Size()) return text;
  } catch (const engine::IoError&) {
  }
  throw MasterDataTreeError(engine::QuotePathForLog(path.string()) + ": cannot be read");
}

[[noreturn]] void FailWrite(const fs::path& path, int error) {
  throw MasterDataTreeError(engine::QuotePathForLog(path.string()) + ": cannot be written: " + std::strerror(error));
}

// Flushes everything written to the folder's file system (the many files of a generation, in one
// call, before the hash file that names them).
void SyncFileSystemOf(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) FailWrite(folder, errno);
  const bool synced = ::syncfs(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) FailWrite(folder, error);
}

enum class Write { Durable, Secret, Batched };

// Writes the file whole (FileSystem::WriteWholeFile: beside its place under a name of this write's
// own, renamed over the old one), so a reader (a server answering, a build that crashed, another
// build at the same time) finds the old file or the new one whole. Durable and secret files are
// flushed to disk before the rename, and their folder after it; batched ones are left to one
// flush of their file system. A secret is owner-only from the moment it exists.
void WriteFile(const fs::path& path, engine::ByteSpan bytes, Write how = Write::Durable) {
  try {
    engine::FileSystem::Local().WriteWholeFile(path.string(), bytes, {.ownerOnly = how == Write::Secret, .flushed = how != Write::Batched});
  } catch (const engine::IoError& error) {
    throw MasterDataTreeError(engine::QuotePathForLog(path.string()) + ": cannot be written: " + error.what());
  }
}

void WriteFile(const fs::path& path, std::string_view bytes, Write how = Write::Durable) { WriteFile(path, engine::AsBytes(bytes), how); }

// A name that must be one plain segment of a path and of the URLs the client fetches: the rule the
// client itself applies, so every tree the builder writes can be fetched.
void RequireSafeName(const std::string& name, const std::string& what) {
  if (!MasterDataUtil::IsFetchableName(name))
    throw MasterDataTreeError(what + " " + engine::QuoteForLog(name) + " is not a plain file name: 1 to " + std::to_string(MasterDataUtil::MAX_NAME_LENGTH) +
                              " letters, digits or - . _ ~ ! $ & ' ( ) * + ; = @");
}

// Whether the text is UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsUtf8(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
  return BinaryUtil::StringifyUTF8(engine::AsBytes(text)) == text;
}

// The rows of one namespace file, checked, without the one final line feed. The client stores
// what the file holds byte for byte, so what it would store differently from what the author sees
// is refused with its line: a byte-order mark (it would become part of the first row key), a
// carriage return (Windows line ends: it would end every value) and bytes that are not UTF-8 (they
// would become U+FFFD).
std::string ReadRows(const fs::path& path) {
  std::string text = ReadText(path);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    throw MasterDataTreeError(engine::QuotePathForLog(path.string()) + " line 1: starts with a byte-order mark; save the file as UTF-8 without one");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return text;
  std::size_t start = 0;
  for (int line = 1;; ++line) {
    const auto end = text.find('\n', start);
    const std::string_view row(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    const auto where = engine::QuotePathForLog(path.string()) + " line " + std::to_string(line);
    if (row.find('\r') != std::string_view::npos)
      throw MasterDataTreeError(where + ": holds a carriage return; save the file with line feeds only");
    if (!IsUtf8(row)) throw MasterDataTreeError(where + ": is not UTF-8");
    if (MasterDataUtil::Split2(row, ',').Key.empty()) throw MasterDataTreeError(where + ": a row needs a key before its comma");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text;
}

engine::RsaPrivateKey LoadOrMakeKey(const std::string& file) {
  if (fs::exists(file)) {
    try {
      return engine::RsaPrivateKey::FromPrivatePem(ReadText(file));
    } catch (const engine::Error&) {
      throw MasterDataTreeError(engine::QuotePathForLog(file) + ": not a PEM RSA private key");
    }
  }
  auto pair = engine::RsaPrivateKey::Generate(3072);
  if (const auto parent = fs::path(file).parent_path(); !parent.empty()) fs::create_directories(parent);
  auto pem = pair.ToPrivatePem();
  WriteFile(file, pem, Write::Secret);
  engine::SecureWipe(pem);
  return pair;
}

// A value derived from the private key and a label: stable across builds, secret to the key.
engine::Bytes Derive(const engine::RsaPrivateKey& pair, std::string_view label) {
  auto d = pair.PrivateExponent();
  auto out = engine::HmacSha256(d, engine::AsBytes(label));
  engine::SecureWipe(d);
  return out;
}

engine::Bytes Encrypt(const engine::RsaPrivateKey& pair, engine::ByteSpan body, const std::string& iv, engine::ByteSpan key) {
  auto plain = Derive(pair, "lead:" + iv);
  plain.resize(16);
  plain.insert(plain.end(), body.begin(), body.end());
  return engine::AesCbcEncrypt(key, engine::Md5(engine::AsBytes(iv)), plain);
}

bool Inside(const fs::path& folder, const fs::path& root) {
  const auto f = fs::weakly_canonical(folder);
  const auto r = fs::weakly_canonical(root);
  const auto mismatch = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  return mismatch.first == r.end();
}

void WriteManifest(const fs::path& repoFolder) {
  std::set<std::string> branches;
  for (const auto& item : fs::directory_iterator(repoFolder))
    if (item.is_directory() && item.path().filename().string().front() != '.') branches.insert(item.path().filename().string());
  MasterDataDebugManifest manifest;
  manifest.Branches.assign(branches.begin(), branches.end());
  const nlohmann::ordered_json json = manifest;
  WriteFile(repoFolder / MasterDataSystem::MANIFEST_FILENAME, json.dump());
}

std::string CatalogName(const std::string& hash) {
  return std::string(MasterDataSystem::CATALOG_FILENAME_PREFIX) + "-" + hash + MasterDataSystem::ENCRYPTED_FILE_EXT;
}

// The files of the generation that the branch serves now, read back as a client reads them: its
// hash file's catalog and the catalog's data files; none when it serves nothing yet. Unknown when
// it cannot be read (another key, damaged files): then nothing is retired.
std::optional<std::set<std::string>> ServedGeneration(const fs::path& branch, const engine::RsaPrivateKey& pair) {
  const auto hashPath = branch / MasterDataSystem::HASH_FILENAME;
  if (!fs::exists(hashPath)) return std::set<std::string>{};
  try {
    const auto hash = ParseHashFile(ReadText(hashPath));
    const auto name = CatalogName(hash.H);
    RequireSafeName(hash.H, "the served catalog hash");
    auto key = MasterDataUtil::CatalogKey(MasterDataUtil::RSAPublicKeyDecryption(pair.PublicParameters(), hash.CP));
    const auto plain = MasterDataSystem::Decrypt(engine::AsBytes(ReadText(branch / name)), MasterDataSystem::CATALOG_FILENAME_PREFIX, key);
    engine::SecureWipe(key);
    const auto catalog = MasterDataManifestFile::Parse(engine::ToText(MasterDataSystem::UnCompress(plain, MasterDataSystem::DEFAULT_MAX_INFLATED_SIZE)));
    std::set<std::string> files{name};
    for (const auto& entry : catalog.Files) files.insert(entry.BuildMasterDataFileName());
    return files;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Removes the branch's data and catalog files that neither `current` nor `previous` names, and the
// half-written files (.NAME.new) that stopped builds of the older fixed-name writes left. A file
// beside that WriteFile makes is never removed here: its run may be writing it now.
void RetireOlderGenerations(const fs::path& branch, const std::set<std::string>& current, const std::optional<std::set<std::string>>& previous) {
  for (const auto& item : fs::directory_iterator(branch)) {
    if (!item.is_regular_file()) continue;
    const auto name = item.path().filename().string();
    const bool leftover = name.front() == '.' && name.size() > 4 && name.ends_with(".new");
    const bool generation = name.ends_with(MasterDataSystem::ENCRYPTED_FILE_EXT);
    if (leftover || (generation && previous && !current.contains(name) && !previous->contains(name))) fs::remove(item.path());
  }
}

}  // namespace

MasterDataTreeResult MasterDataTree::Build(const MasterDataTreeOptions& options) {
  if (options.source.empty() || options.out.empty() || options.key_file.empty())
    throw MasterDataTreeError("a source folder, an output folder and a key file are needed");
  RequireSafeName(options.repo, "the repository");
  RequireSafeName(options.branch, "the branch");
  if (!fs::is_directory(options.source)) throw MasterDataTreeError(engine::QuotePathForLog(options.source) + ": not a folder");
  const fs::path secrets = options.secrets.empty() ? fs::absolute(options.key_file).parent_path() : fs::path(options.secrets);
  if (Inside(secrets, options.out) || Inside(options.key_file, options.out))
    throw MasterDataTreeError("the key file and the secrets folder must lie outside the served folder " + engine::QuotePathForLog(options.out));

  // Read and check every namespace before anything is written.
  std::map<std::string, std::string> namespaces;
  for (const auto& item : fs::directory_iterator(options.source)) {
    if (!item.is_regular_file() || item.path().extension() != ".txt") continue;
    const auto ns = item.path().stem().string();
    RequireSafeName(ns, "the namespace of " + engine::QuotePathForLog(item.path().string()));
    namespaces.emplace(ns, ReadRows(item.path()));
  }
  if (namespaces.empty()) throw MasterDataTreeError(engine::QuotePathForLog(options.source) + ": no namespace files (NS.txt)");

  const auto pair = LoadOrMakeKey(options.key_file);
  MasterDataManifestFile catalog;
  catalog.K1 = HexOf(Derive(pair, "K1")).substr(0, 32);
  catalog.K2 = HexOf(Derive(pair, "K2")).substr(0, 32);
  catalog.K3 = HexOf(Derive(pair, "K3")).substr(0, 32);
  auto dataKey = MasterDataUtil::PasswordMakeLogic(catalog.K1, catalog.K2, catalog.K3);

  // The branch folder is updated in place and never absent: the new generation's files are added
  // beside the served ones (their names hold their hashes), hash.json is replaced last, in one
  // rename, and only then do the files go that neither it nor the generation before it names. A
  // client that read the previous hash file can still fetch that generation's files.
  const fs::path repoFolder = fs::path(options.out) / options.repo;
  const fs::path branch = repoFolder / options.branch;
  MasterDataTreeResult result;
  try {
    // What builds of the earlier layout left beside the branch.
    fs::remove_all(repoFolder / ("." + options.branch + ".building"));
    fs::remove_all(repoFolder / ("." + options.branch + ".old"));
    fs::create_directories(branch);
    const auto previous = ServedGeneration(branch, pair);
    std::set<std::string> current;
    for (const auto& [ns, rows] : namespaces) {
      MasterDataManifestEntry entry;
      entry.NS = ns;
      entry.H = ShortHash(rows);
      const auto body = engine::RawDeflate(engine::AsBytes(rows), 9);
      entry.C = SecurityHashCrc32::Update(0xFFFFFFFFu, body);
      const auto name = entry.BuildMasterDataFileName();
      WriteFile(branch / name, Encrypt(pair, body, name, dataKey), Write::Batched);
      current.insert(name);
      catalog.Files.push_back(entry);
    }
    const nlohmann::ordered_json catalogJson = catalog;
    const auto json = catalogJson.dump();
    result.catalog_hash = ShortHash(json);
    // The catalog key, as the number m the RSA step recovers: a first byte that is not zero keeps
    // m at 2^248 or more, so its 32 least significant bytes are the whole key.
    auto catalogKey = Derive(pair, "catalog:" + json);
    if (catalogKey[0] == 0) catalogKey[0] = 1;
    const auto catalogName = CatalogName(result.catalog_hash);
    WriteFile(branch / catalogName, Encrypt(pair, engine::RawDeflate(engine::AsBytes(json), 9), MasterDataSystem::CATALOG_FILENAME_PREFIX, catalogKey),
              Write::Batched);
    current.insert(catalogName);
    SyncFileSystemOf(branch);  // every file the hash file names is on disk before it
    HashFile hash;
    hash.H = result.catalog_hash;
    hash.CP = engine::BigEndianToDecimal(pair.PrivatePower(catalogKey));
    engine::SecureWipe(catalogKey);
    const nlohmann::ordered_json hashJson = hash;
    WriteFile(branch / MasterDataSystem::HASH_FILENAME, hashJson.dump());
    RetireOlderGenerations(branch, current, previous);
    if (!previous) result.notes.push_back("the generation " + engine::QuoteForLog(branch.string()) + " served cannot be read back: no older files were removed");
    WriteManifest(repoFolder);

    fs::create_directories(secrets);
    result.public_key_pem = pair.ToPublicPem();
    result.public_key_file = (secrets / "public.pem").string();
    WriteFile(result.public_key_file, result.public_key_pem);
    result.catalog_file = (secrets / (options.repo + "-" + options.branch + "-catalog.json")).string();
    WriteFile(result.catalog_file, catalogJson.dump(2), Write::Secret);
  } catch (const fs::filesystem_error& e) {
    engine::SecureWipe(dataKey);
    throw MasterDataTreeError(std::string("the tree cannot be written: ") + e.what());
  } catch (const MasterDataTreeError&) {
    engine::SecureWipe(dataKey);
    throw;
  }
  engine::SecureWipe(dataKey);
  result.catalog = std::move(catalog);
  result.branch_folder = branch.string();
  return result;
}

}  // namespace vemlo::tools
