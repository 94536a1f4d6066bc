/*
 * Opens the file first, then passes that same stream to Init as the cipher's base.
 */
#include "content/crypto/EncryptFileStream.h"

namespace vemlo {

EncryptFileStream::EncryptFileStream(const std::string& path, engine::FileMode /*mode*/, engine::OpenFor /*access*/,
                                     const VolatilePassword& password, engine::ByteSpan salt)
    : m_FileStream(engine::FileStream::OpenContent(path)) {
  Init(m_FileStream, password, salt);
}

EncryptFileStream::~EncryptFileStream() { Dispose(); }

void EncryptFileStream::Dispose() {
  EncryptStream::Dispose();
  // Closes the file even when autoDisposeBaseStream is off.
  if (m_FileStream) m_FileStream->Dispose();
}

}  // namespace vemlo
