#pragma once
// The cipher stream over a file that it opens itself, for reading.

#include <memory>
#include <string>

#include "content/crypto/EncryptStream.h"
#include "engine/io/FileStream.h"

namespace vemlo {

class EncryptFileStream final : public EncryptStream {
 public:
  // Opens an existing file for reading whatever `mode` and `access` say (callers pass the modes of
  // a plain read); FileNotFoundError when it does not exist, IoError when it is no regular file
  // (FileStream::OpenContent).
  EncryptFileStream(const std::string& path, engine::FileMode mode, engine::OpenFor access,
                    const VolatilePassword& password, engine::ByteSpan salt);
  ~EncryptFileStream() override;

  void Dispose() override;

 private:
  std::shared_ptr<engine::FileStream> m_FileStream;
};

}  // namespace vemlo
