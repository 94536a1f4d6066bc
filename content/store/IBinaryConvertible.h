#pragma once
// An object that can be turned into bytes and back.

#include <cstdint>

#include "engine/io/Bytes.h"

namespace vemlo {

class IBinaryConvertible {
 public:
  virtual ~IBinaryConvertible() = default;
  virtual void FromBinary(engine::ByteSpan bytes) = 0;
  [[nodiscard]] virtual engine::Bytes ToBinary() const = 0;
  [[nodiscard]] virtual std::int32_t GetBinarySize() const = 0;

 protected:
  IBinaryConvertible() = default;
  IBinaryConvertible(const IBinaryConvertible&) = default;
  IBinaryConvertible& operator=(const IBinaryConvertible&) = default;
};

}  // namespace vemlo
