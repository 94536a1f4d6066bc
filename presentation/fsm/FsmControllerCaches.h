#pragma once
// What a state machine controller (FsmController) keeps so that a frame repeats no search: the six
// cache tables (resolved references, and per runtime flow its immediate flag, its ANY states and its
// resolved TRIGGER, TIME and TIME_UNSCALE parameters), filled on first use by the controller; the
// snapshot of the current flow's entries, found once per flow shift; and the global look-ups of
// conditions by name.
//
// Ownership: the tables key on the shared objects themselves (a runtime flow, a parameter), never on
// an address that a freed object could pass on. Clear() empties them whenever the controller's flow
// list changes. A listener or condition callback may change the flow list while a frame call or a
// setter walks an entry: what is emptied or replaced during a call (tables, runtime flows) is
// retired, kept until the outermost call returns, so nothing being walked is freed under it.
//
// Main thread only, like the controller.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "presentation/fsm/FsmFlow.h"
#include "presentation/fsm/FsmFlowRuntime.h"

namespace vemlo::internal {

class FsmControllerCaches {
 public:
  using Parameter = FsmFlow::Parameter;
  using ParameterPtr = std::shared_ptr<Parameter>;
  using RuntimePtr = std::shared_ptr<FsmFlowRuntime>;
  using ParameterList = std::vector<ParameterPtr>;
  template <class V>
  using FlowTable = std::unordered_map<RuntimePtr, V>;

  // A cached list as a frame reads it: the first few entries copied next to the controller's own
  // state (most flows have only a few of each), all of them where the cache keeps them.
  template <class T, class Source, std::size_t N = 2>
  struct NearList {
    std::array<T, N> near{};
    std::span<const Source> all;

    void Fill(std::span<const Source> source);
    template <class F>
    void ForEach(F&& visit) const;
  };
  using NearParameters = NearList<Parameter*, ParameterPtr>;

  // The current flow, its parameters and its entries of the per-flow caches, and the global lists,
  // side by side rather than each behind pointers of its own; forgotten whenever the current flow,
  // the flow list or the caches change.
  struct CurrentFlow {
    bool valid = false;
    const FsmFlowRuntime* runtime = nullptr;
    NearList<Parameter*, ParameterPtr, 4> parameters;  // by parameter id
    NearList<int, int> anyStates;
    NearParameters triggers, times, unscaledTimes;
    NearParameters globalTriggers, globalTimes, globalUnscaledTimes;
  };

  // --- calls: the controller marks each frame call and setter; nested calls count as one.
  void BeginCall() noexcept { ++m_CallDepth; }
  // True when the outermost call has ended: what it retired is released.
  bool EndCall() noexcept;
  // Keeps `object` until the outermost call in progress returns (released at once outside calls).
  void Retire(std::shared_ptr<const void> object);

  // --- lifecycle
  // After any change of the flow list: every entry may refer to a flow that is no longer there.
  void Clear();
  // After a flow shift: the snapshot is another flow's.
  void ForgetCurrent() noexcept { m_Current = {}; }
  [[nodiscard]] CurrentFlow& Snapshot() noexcept { return m_Current; }

  // The global parameter that a condition's name was last found as, picked by the name text's
  // address; the caller checks that the name still matches.
  [[nodiscard]] const Parameter*& RecentGlobal(const std::string& name) noexcept {
    return m_RecentGlobals[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % m_RecentGlobals.size()];
  }

  // --- the six tables
  std::unordered_map<ParameterPtr, ParameterPtr> m_ParameterReferenceParameterTable;
  FlowTable<bool> m_ExistImmediateTransitionTable;
  FlowTable<std::vector<int>> m_FlowAnyStateTable;  // state ids, in state order
  FlowTable<ParameterList> m_FlowTriggerReferenceParameterTable;
  FlowTable<ParameterList> m_FlowTimeReferenceParameterTable;
  FlowTable<ParameterList> m_FlowUnscaledTimeReferenceParameterTable;

 private:
  CurrentFlow m_Current;
  std::array<const Parameter*, 4> m_RecentGlobals{};
  int m_CallDepth = 0;
  std::vector<std::shared_ptr<const void>> m_Retired;  // replaced during the call in progress
};

template <class T, class Source, std::size_t N>
void FsmControllerCaches::NearList<T, Source, N>::Fill(std::span<const Source> source) {
  all = source;
  for (std::size_t i = 0; i < std::min(source.size(), N); ++i) {
    if constexpr (std::is_same_v<T, Source>)
      near[i] = source[i];
    else
      near[i] = source[i].get();
  }
}

template <class T, class Source, std::size_t N>
template <class F>
void FsmControllerCaches::NearList<T, Source, N>::ForEach(F&& visit) const {
  if (all.size() <= N) {
    for (std::size_t i = 0; i < all.size(); ++i) visit(near[i]);
  } else {
    for (const Source& item : all) {
      if constexpr (std::is_same_v<T, Source>)
        visit(item);
      else
        visit(item.get());
    }
  }
}

}  // namespace vemlo::internal
