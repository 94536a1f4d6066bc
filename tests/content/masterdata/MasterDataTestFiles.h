#pragma once
// Test-side makers of master-data files (the encrypt direction, kept apart from the reading code):
// 16 leading bytes, a raw DEFLATE body, AES-256 CBC with the MD5 of the iv text. And a store that
// refuses writes of keys with a given prefix. And a data stage's job as the system makes it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataCatalogCache.h"
#include "content/masterdata/MasterDataRows.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/store/DictionaryLocator.h"
#include "content/store/IKeyValueLocator.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/Digest.h"
#include "engine/io/Bytes.h"

namespace vemlo::testing {

inline engine::Bytes EncryptBody(engine::ByteSpan body, std::string_view iv, engine::ByteSpan key) {
  engine::Bytes plain(16, 0xA5);
  plain.insert(plain.end(), body.begin(), body.end());
  return engine::AesCbcEncrypt(key, engine::Md5(engine::AsBytes(iv)), plain);
}

inline engine::Bytes EncryptText(std::string_view text, std::string_view iv, engine::ByteSpan key) {
  return EncryptBody(engine::RawDeflate(engine::AsBytes(text)), iv, key);
}

inline std::uint32_t CrcOfBody(std::string_view text) {
  const auto body = engine::RawDeflate(engine::AsBytes(text));
  return SecurityHashCrc32::Update(0xFFFFFFFFu, body);
}

// A job over `store` with the system's decryption and its stored catalog's keys; the entry, name,
// data key and cap are the test's.
inline MasterDataRowJob SystemJob(std::shared_ptr<IKeyValueLocator> store) {
  MasterDataRowJob job;
  job.store = std::move(store);
  job.decrypt = &MasterDataSystem::Decrypt;
  job.catalogHashKey = MasterDataSystem::STORE_CATALOG_HASH_KEY;
  job.catalogs = std::make_shared<MasterDataCatalogCache>(MasterDataSystem::STORE_CATALOG_KEY, MasterDataSystem::STORE_CATALOG_HASH_KEY);
  return job;
}

// A dictionary store whose Put and Remove fail for keys that start with `refused` (none when empty).
class RefusingLocator final : public IKeyValueLocator {
 public:
  std::string refused;
  bool isValid() override { return true; }
  bool HasKey(engine::ByteSpan key) override { return inner.HasKey(key); }
  engine::Bytes Get(engine::ByteSpan key) override { return inner.HasKey(key) ? inner.Get(key) : engine::Bytes{}; }
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override {
    if (!refused.empty() && engine::ToText(key).rfind(refused, 0) == 0) return false;
    return inner.Put(key, value);
  }
  void Reset() override { inner.Reset(); }
  bool Remove(engine::ByteSpan key) override {
    if (!refused.empty() && engine::ToText(key).rfind(refused, 0) == 0) return false;
    return inner.Remove(key);
  }

 private:
  DictionaryLocator inner;
};

}  // namespace vemlo::testing
