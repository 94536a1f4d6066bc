/*
 * Registers the state machine's five asset classes with a data-asset registry, each under the name
 * of its class; this has to come before that registry meets a file using one of those names.
 */
#include "presentation/fsm/FsmAssetTypes.h"

#include "presentation/fsm/FsmFlow.h"
#include "presentation/fsm/FsmParameterPack.h"
#include "presentation/fsm/FsmParameterPresetTable.h"
#include "presentation/fsm/FsmStateAsset.h"
#include "presentation/fsm/FsmStateData.h"

namespace vemlo {

void RegisterFsmAssetTypes(engine::DataAssets& assets) {
  assets.RegisterType<FsmFlow>("FsmFlow");
  assets.RegisterType<FsmStateAsset>("FsmStateAsset");
  assets.RegisterType<FsmParameterPack>("FsmParameterPack");
  assets.RegisterType<FsmStateData>("FsmStateData");
  assets.RegisterType<FsmParameterPresetTable>("FsmParameterPresetTable");
}

}  // namespace vemlo
