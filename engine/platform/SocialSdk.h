#pragma once
// The social-network SDK as a stand-in: it talks to no network, it only logs what the game asks of it
// and counts it, so tests can check the calls. One per world: World::Service<SocialSdk>().

#include <functional>

namespace engine {

class World;

class SocialSdk {
 public:
  SocialSdk() = default;
  explicit SocialSdk(World& /*world*/) {}

  [[nodiscard]] bool IsInitialized() const noexcept { return initialized_; }
  // Initialises the SDK; the completion callback runs once it is initialised (here, before the call
  // returns). Initialising again is harmless and runs the new callback too.
  void Initialize(const std::function<void()>& on_initialized = nullptr);
  // Sends the activate-app event. Before initialisation the event is not sent, with a warning.
  void ActivateApp();

  [[nodiscard]] int InitializeCount() const noexcept { return initialize_count_; }
  [[nodiscard]] int ActivateAppCount() const noexcept { return activate_app_count_; }

 private:
  bool initialized_ = false;
  int initialize_count_ = 0;
  int activate_app_count_ = 0;
};

}  // namespace engine
