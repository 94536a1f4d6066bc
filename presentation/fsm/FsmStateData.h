#pragma once
// The base of per-state payloads: data assets that authors attach to a state and that the state
// machine hands to its callers in state queries. Files name a payload's class in "$type"; only
// registered classes are made.

#include "engine/assets/DataAsset.h"

namespace vemlo {

class FsmStateData : public engine::DataAsset {};

}  // namespace vemlo
