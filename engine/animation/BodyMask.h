#pragma once
// The channels a layer of a layer mixer may override: a set of entity paths below the animated
// entity ("" for the entity itself, "Body/Arm" for a descendant). A channel whose path is in the set
// is the layer's to override; a layer without a mask overrides every channel.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class BodyMask {
 public:
  BodyMask() = default;
  BodyMask(std::initializer_list<std::string> paths) : paths_(paths) {}
  explicit BodyMask(std::vector<std::string> paths) : paths_(std::move(paths)) {}

  void Add(std::string path) { paths_.push_back(std::move(path)); }
  [[nodiscard]] bool Contains(const std::string& path) const {
    for (const auto& p : paths_)
      if (p == path) return true;
    return false;
  }
  [[nodiscard]] const std::vector<std::string>& Paths() const noexcept { return paths_; }

 private:
  std::vector<std::string> paths_;
};

}  // namespace engine
