#pragma once
// A world with its bundle service for bundle tests, and bundle bytes for tests of hostile content:
// files the writer would refuse to make (by writing a raw asset and changing its kind), and a hash
// made right again after the bytes were changed, so a memory open reaches the readers behind the
// hash check.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/bundles/AssetBundleWriter.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/bundles/BundleFormat.h"
#include "tests/engine/NestedJson.h"
#include "tests/engine/WorldTestSupport.h"

namespace engine::testing {

// A data asset read by hand: a number and a reference to another of its kind.
class BundleItem : public DataAsset {
 public:
  void ReadFields(const AssetReader& reader) override {
    reader.Read("m_Value", m_Value);
    reader.Read("m_Other", m_Other);
  }
  int m_Value = 0;
  std::shared_ptr<BundleItem> m_Other;
};

// The world's bundle service, with BundleItem registered as "Item".
class BundleTest : public WorldTest {
 protected:
  BundleTest() : bundles(world.Service<AssetBundles>()) { bundles.RegisterDataAssetType<BundleItem>("Item"); }

  [[nodiscard]] std::string LogText() const {
    std::string all;
    for (const auto& entry : log->Entries()) all += entry.text + "\n";
    return all;
  }

  AssetBundles& bundles;
};

// Puts the MD5 of the body back in the hash field.
inline void Reseal(Bytes& file) {
  if (file.size() < BundleFormat::kBodyOffset) return;
  const auto hash = BundleFormat::BodyHash(file);
  std::copy(hash.begin(), hash.end(), file.begin() + 8);
}

// Sets the kind byte of the record with that identifier (which follows it in the table).
inline void SetKind(Bytes& file, const std::string& guid, BundleAssetKind kind) {
  const auto at = std::search(file.begin(), file.end(), guid.begin(), guid.end());
  ASSERT_NE(at, file.end()) << "no record with the identifier " << guid;
  *(at + static_cast<std::ptrdiff_t>(guid.size())) = static_cast<std::uint8_t>(kind);
}

// A sealed bundle named `bundle` with one asset of any kind and any payload.
inline Bytes OneAssetBundle(const std::string& bundle, const std::string& name, const std::string& guid, BundleAssetKind kind,
                            Bytes payload) {
  AssetBundleWriter writer(bundle);
  writer.AddRawBytes(name, guid, std::move(payload));
  auto file = writer.Write();
  SetKind(file, guid, kind);
  Reseal(file);
  return file;
}

inline void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A texture payload: width, height, then the pixel bytes given.
inline Bytes TexturePayload(std::uint32_t width, std::uint32_t height, std::size_t pixel_bytes) {
  Bytes payload;
  PutU32(payload, width);
  PutU32(payload, height);
  payload.resize(payload.size() + pixel_bytes, 0x7f);
  return payload;
}

}  // namespace engine::testing
