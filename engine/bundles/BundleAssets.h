#pragma once
// The objects a bundle builds besides data assets: textures (RGBA8) and raw bytes. They live until
// their bundle is unloaded, which destroys them (their handles then test false).

#include <cstdint>
#include <string>

#include "engine/Object.h"
#include "engine/io/Bytes.h"

namespace engine {

class BundleTexture final : public Object {
 public:
  BundleTexture(std::string name, std::uint32_t width, std::uint32_t height, Bytes rgba)
      : m_Name(std::move(name)), m_Width(width), m_Height(height), m_Pixels(std::move(rgba)) {}
  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }
  [[nodiscard]] std::uint32_t Width() const noexcept { return m_Width; }
  [[nodiscard]] std::uint32_t Height() const noexcept { return m_Height; }
  [[nodiscard]] const Bytes& Pixels() const noexcept { return m_Pixels; }

 private:
  std::string m_Name;
  std::uint32_t m_Width;
  std::uint32_t m_Height;
  Bytes m_Pixels;
};

class BundleRawBytes final : public Object {
 public:
  BundleRawBytes(std::string name, Bytes bytes) : m_Name(std::move(name)), m_Bytes(std::move(bytes)) {}
  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }
  [[nodiscard]] const Bytes& GetBytes() const noexcept { return m_Bytes; }

 private:
  std::string m_Name;
  Bytes m_Bytes;
};

}  // namespace engine
