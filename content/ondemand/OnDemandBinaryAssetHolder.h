#pragma once
// The holder of a raw file (encrypted or plain): it only delivers the cached file's path.

#include "content/crypto/VolatilePassword.h"
#include "content/ondemand/OnDemandResourceHolder.h"
#include "engine/RoutineOf.h"

namespace vemlo {

class OnDemandBinaryAssetHolder final : public OnDemandResourceHolder {
 public:
  OnDemandBinaryAssetHolder(std::string name, bool simulationMode, VolatilePassword::Ptr password,
                            std::weak_ptr<OndemandResourceManager> manager);
  // Starts the bundle step (or, simulated, the authoring-file check); called once, after creation.
  void Start();

  void OnDownloadSucess(const std::string& path) override;
  void OnDownloadFailed(E_DOWNLOAD_ERROR_CODE code) override;
  // Yields nothing each frame until done, then the holder.
  engine::RoutineOf<std::shared_ptr<OnDemandBinaryAssetHolder>> LoadWait();

  [[nodiscard]] bool IsDone() const override { return m_IsDone; }
  [[nodiscard]] bool IsSucess() const override { return m_IsSucess; }
  [[nodiscard]] bool IsFailed() const override { return m_IsFailed; }
  [[nodiscard]] float Progress() const override { return 0.0f; }
  void Dispose() override;

 private:
  bool m_IsDone = false;
  bool m_IsSucess = false;
  bool m_IsFailed = false;
  bool m_SimulationMode;
  VolatilePassword::Ptr m_Password;
};

}  // namespace vemlo
