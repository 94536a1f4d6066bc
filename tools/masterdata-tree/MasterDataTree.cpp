#include "tools/masterdata-tree/MasterDataTree.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "engine/Errors.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/Rsa.h"
#include "engine/crypto/SecureWipe.h"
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

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MasterDataTreeError(path.string() + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, std::string_view bytes, bool secret = false) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw MasterDataTreeError(path.string() + ": cannot be written");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw MasterDataTreeError(path.string() + ": cannot be written");
  }
  if (secret) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

void WriteFile(const fs::path& path, engine::ByteSpan bytes) { WriteFile(path, engine::ToText(bytes)); }

// A name that must stay one plain segment of a path and a URL.
void RequireSafeName(const std::string& name, const std::string& what) {
  try {
    (void)engine::SafeJoin("http://host/base", name);
    if (name.find('/') != std::string::npos || name == "." || name.empty()) throw engine::ArgumentError("not one segment");
  } catch (const engine::ArgumentError&) {
    throw MasterDataTreeError(what + " '" + name + "' is not a plain file name");
  }
}

// The rows of one namespace file, checked, without the one final line feed.
std::string ReadRows(const fs::path& path) {
  std::string text = ReadText(path);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return text;
  std::size_t start = 0;
  for (int line = 1;; ++line) {
    const auto end = text.find('\n', start);
    const std::string_view row(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    if (MasterDataUtil::Split2(row, ',').Key.empty())
      throw MasterDataTreeError(path.string() + " line " + std::to_string(line) + ": a row needs a key before its comma");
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
      throw MasterDataTreeError(file + ": not a PEM RSA private key");
    }
  }
  auto pair = engine::RsaPrivateKey::Generate(3072);
  if (const auto parent = fs::path(file).parent_path(); !parent.empty()) fs::create_directories(parent);
  auto pem = pair.ToPrivatePem();
  WriteFile(file, pem, true);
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
  const auto temporary = repoFolder / ".Manifest.bin.new";
  WriteFile(temporary, json.dump());
  fs::rename(temporary, repoFolder / MasterDataSystem::MANIFEST_FILENAME);
}

}  // namespace

MasterDataTreeResult MasterDataTree::Build(const MasterDataTreeOptions& options) {
  if (options.source.empty() || options.out.empty() || options.key_file.empty())
    throw MasterDataTreeError("a source folder, an output folder and a key file are needed");
  RequireSafeName(options.repo, "the repository");
  RequireSafeName(options.branch, "the branch");
  if (!fs::is_directory(options.source)) throw MasterDataTreeError(options.source + ": not a folder");
  const fs::path secrets = options.secrets.empty() ? fs::absolute(options.key_file).parent_path() : fs::path(options.secrets);
  if (Inside(secrets, options.out) || Inside(options.key_file, options.out))
    throw MasterDataTreeError("the key file and the secrets folder must lie outside the served folder " + options.out);

  // Read and check every namespace before anything is written.
  std::map<std::string, std::string> namespaces;
  for (const auto& item : fs::directory_iterator(options.source)) {
    if (!item.is_regular_file() || item.path().extension() != ".txt") continue;
    const auto ns = item.path().stem().string();
    RequireSafeName(ns, "the namespace of " + item.path().string());
    namespaces.emplace(ns, ReadRows(item.path()));
  }
  if (namespaces.empty()) throw MasterDataTreeError(options.source + ": no namespace files (NS.txt)");

  const auto pair = LoadOrMakeKey(options.key_file);
  MasterDataManifestFile catalog;
  catalog.K1 = HexOf(Derive(pair, "K1")).substr(0, 32);
  catalog.K2 = HexOf(Derive(pair, "K2")).substr(0, 32);
  catalog.K3 = HexOf(Derive(pair, "K3")).substr(0, 32);
  auto dataKey = MasterDataUtil::PasswordMakeLogic(catalog.K1, catalog.K2, catalog.K3);

  const fs::path repoFolder = fs::path(options.out) / options.repo;
  const fs::path building = repoFolder / ("." + options.branch + ".building");
  const fs::path finished = repoFolder / options.branch;
  const fs::path old = repoFolder / ("." + options.branch + ".old");
  MasterDataTreeResult result;
  try {
    fs::remove_all(building);
    fs::remove_all(old);
    fs::create_directories(building);
    for (const auto& [ns, rows] : namespaces) {
      MasterDataManifestEntry entry;
      entry.NS = ns;
      entry.H = ShortHash(rows);
      const auto body = engine::RawDeflate(engine::AsBytes(rows), 9);
      entry.C = SecurityHashCrc32::Update(0xFFFFFFFFu, body);
      const auto name = entry.BuildMasterDataFileName();
      WriteFile(building / name, Encrypt(pair, body, name, dataKey));
      catalog.Files.push_back(entry);
    }
    const nlohmann::ordered_json catalogJson = catalog;
    const auto json = catalogJson.dump();
    result.catalog_hash = ShortHash(json);
    // The catalog key, as the number m the RSA step recovers: a first byte that is not zero keeps
    // m at 2^248 or more, so its 32 least significant bytes are the whole key.
    auto catalogKey = Derive(pair, "catalog:" + json);
    if (catalogKey[0] == 0) catalogKey[0] = 1;
    const auto catalogName = std::string(MasterDataSystem::CATALOG_FILENAME_PREFIX) + "-" + result.catalog_hash + MasterDataSystem::ENCRYPTED_FILE_EXT;
    WriteFile(building / catalogName, Encrypt(pair, engine::RawDeflate(engine::AsBytes(json), 9), MasterDataSystem::CATALOG_FILENAME_PREFIX, catalogKey));
    HashFile hash;
    hash.H = result.catalog_hash;
    hash.CP = engine::BigEndianToDecimal(pair.PrivatePower(catalogKey));
    engine::SecureWipe(catalogKey);
    const nlohmann::ordered_json hashJson = hash;
    WriteFile(building / MasterDataSystem::HASH_FILENAME, hashJson.dump());

    // Swap the new branch in; the old one goes only once the new one is in place.
    if (fs::exists(finished)) fs::rename(finished, old);
    fs::rename(building, finished);
    fs::remove_all(old);
    WriteManifest(repoFolder);

    fs::create_directories(secrets);
    result.public_key_pem = pair.ToPublicPem();
    result.public_key_file = (secrets / "public.pem").string();
    WriteFile(result.public_key_file, result.public_key_pem);
    result.catalog_file = (secrets / (options.repo + "-" + options.branch + "-catalog.json")).string();
    WriteFile(result.catalog_file, catalogJson.dump(2), true);
  } catch (const fs::filesystem_error& e) {
    std::error_code ignored;
    fs::remove_all(building, ignored);
    // A swap that stopped half-way puts the old branch back.
    if (!fs::exists(finished, ignored) && fs::exists(old, ignored)) fs::rename(old, finished, ignored);
    engine::SecureWipe(dataKey);
    throw MasterDataTreeError(std::string("the tree cannot be written: ") + e.what());
  }
  engine::SecureWipe(dataKey);
  result.catalog = std::move(catalog);
  result.branch_folder = finished.string();
  return result;
}

}  // namespace vemlo::tools
