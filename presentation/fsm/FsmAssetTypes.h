#pragma once
// Lets data-asset files name the state machine's asset classes in "$type": "FsmFlow",
// "FsmStateAsset", "FsmParameterPack", "FsmStateData" and "FsmParameterPresetTable". Payload
// classes derived from FsmStateData are registered by whoever defines them.

#include "engine/assets/DataAssets.h"

namespace vemlo {

void RegisterFsmAssetTypes(engine::DataAssets& assets);

}  // namespace vemlo
