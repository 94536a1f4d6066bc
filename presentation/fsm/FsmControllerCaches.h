#pragma once
// What a state machine controller (FsmController) keeps so that a frame repeats no search: the six
// cache tables (resolved references, and per runtime flow its immediate flag, its ANY states and its
// resolved TRIGGER, TIME and TIME_UNSCALE parameters), filled on first use by the controller; the
// snapshot of the current flow's entries, found once per flow shift; and the global look-ups of
// conditions by name.
//
// The per-flow tables are flat, one entry per flow id, and the references are kept by the address of
// the parameter copy. Both are valid because Clear() empties everything whenever the controller's
// flow list changes, the only time a runtime flow (and the copies it holds) can go. A listener or
// condition callback may change the flow list while a frame call or a setter walks an entry: what is
// emptied or replaced during a call (tables, runtime flows) is retired, kept until the outermost call
// returns, so nothing being walked is freed under it.
//
// Main thread only, like the controller.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "presentation/fsm/FsmFlow.h"
#include "presentation/fsm/FsmFlowRuntime.h"
#include "presentation/fsm/FsmStateAsset.h"
#include "presentation/fsm/FsmValueStore.h"

namespace vemlo::internal {

// Whether two names are the same text. Names are short: up to 16 characters they are compared as
// two overlapping words, which costs less than the library's comparison that a frame would call for
// every global condition and every setter.
[[nodiscard]] inline bool SameText(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto same = [&](auto word, std::size_t at) {
    decltype(word) x, y;
    std::memcpy(&x, p + at, sizeof x);
    std::memcpy(&y, q + at, sizeof y);
    return x == y;
  };
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    return same(std::uint64_t{}, 0) && same(std::uint64_t{}, n - 8);
  }
  if (n >= 4) return same(std::uint32_t{}, 0) && same(std::uint32_t{}, n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

class FsmControllerCaches {
 public:
  using ParameterValue = FsmFlowRuntime::ParameterValue;
  using ParameterList = std::vector<ParameterValue*>;
  // A global parameter: its name, in the list of its pack's names that every controller taking them
  // shares (never changed), and its value.
  struct GlobalEntry {
    const std::string* name;
    ParameterValue value;
  };

  // What is cached of one runtime flow, by its id; each entry is filled on first use.
  struct FlowEntry {
    std::optional<bool> m_ExistImmediateTransition;
    std::optional<std::vector<int>> m_AnyStates;  // state ids, in state order
    std::optional<ParameterList> m_TriggerReferenceParameters;
    std::optional<ParameterList> m_TimeReferenceParameters;
    std::optional<ParameterList> m_UnscaledTimeReferenceParameters;
    // What time and trigger upkeep visit: the flow's resolved lists followed by the global ones.
    std::optional<ParameterList> m_Times, m_UnscaledTimes, m_Triggers;
  };

  // The current flow as a frame reads it: its states, its parameters, and its short cached lists
  // copied next to the controller's own state: its ANY states, and the parameters that time and
  // trigger upkeep visit (the flow's, resolved, then the global ones) as places in the room, a byte
  // each; most flows have only a few of each, and its entry holds them all. A list that is longer,
  // or that reaches a value outside the room, is read from the entry (its count is kFar). Forgotten
  // whenever the current flow, the flow list or the caches change.
  struct CurrentFlow {
    static constexpr std::size_t kNear = 2;
    static constexpr std::size_t kNearValues = 4;
    static constexpr std::uint8_t kFar = 0xFF;
    template <class T>
    using Near = std::array<T, kNear>;
    using NearValues = std::array<std::uint8_t, kNearValues>;
    // Copies `all` into `near` and answers its count, or kFar when it does not fit.
    static std::uint8_t Fill(Near<int>& near, const std::vector<int>& all) {
      if (all.size() > kNear) return kFar;
      std::copy(all.begin(), all.end(), near.begin());
      return static_cast<std::uint8_t>(all.size());
    }
    static std::uint8_t Fill(NearValues& near, const ParameterList& all, const FsmValueStore& room) {
      if (all.size() > kNearValues) return kFar;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (!room.Holds(all[i])) return kFar;
        near[i] = room.PlaceOf(all[i]);
      }
      return static_cast<std::uint8_t>(all.size());
    }

    FsmFlowRuntime* runtime = nullptr;  // null until made
    const std::vector<std::shared_ptr<FsmStateAsset>>* states = nullptr;
    ParameterValue* parameters = nullptr;  // by parameter id, before reference resolution
    const std::string* names = nullptr;    // likewise
    std::uint32_t parameterCount = 0;
    std::uint8_t anyStateCount = 0, timeCount = 0, unscaledTimeCount = 0, triggerCount = 0;
    Near<int> anyStates{};
    NearValues times{}, unscaledTimes{}, triggers{};
  };

  // --- calls: the controller marks each frame call and setter; nested calls count as one.
  void BeginCall() noexcept { ++m_CallDepth; }
  // True when the outermost call has ended: what it retired is released.
  bool EndCall() noexcept {
    if (--m_CallDepth > 0) return false;
    if (m_HasRetired) [[unlikely]]
      ReleaseRetired();
    return true;
  }
  // Keeps `object` until the outermost call in progress returns (released at once outside calls).
  void Retire(std::shared_ptr<const void> object);

  // --- lifecycle
  // After any change of the flow list (now `flowCount` flows): every entry may refer to a flow that
  // is no longer there.
  void Clear(std::size_t flowCount);
  // After a flow shift: the snapshot is another flow's.
  void ForgetCurrent() noexcept { m_Current.runtime = nullptr; }
  [[nodiscard]] CurrentFlow& Snapshot() noexcept { return m_Current; }
  // The entry of flow `flowId`, an index of the controller's flow list.
  [[nodiscard]] FlowEntry& Flow(int flowId) { return m_Flows.at(static_cast<std::size_t>(flowId)); }

  // The global parameter that a condition's name was last found as, picked by the name text's
  // address; the caller checks that the name still matches.
  [[nodiscard]] GlobalEntry*& RecentGlobal(const std::string& name) noexcept {
    return m_RecentGlobals[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % m_RecentGlobals.size()];
  }

  // The room for the values frames read (runtime flows' copies, global parameters).
  [[nodiscard]] FsmValueStore& Room() noexcept { return m_Room; }

  // Resolved references: a copy that stands for another flow's parameter -> that parameter (null
  // when nothing was found).
  [[nodiscard]] std::unordered_map<const ParameterValue*, ParameterValue*>& References() noexcept {
    return m_ParameterReferenceParameterTable;
  }

 private:
  void ReleaseRetired() noexcept;

  // What a frame reads, first and side by side.
  int m_CallDepth = 0;
  bool m_HasRetired = false;
  CurrentFlow m_Current;
  std::array<GlobalEntry*, 4> m_RecentGlobals{};
  FsmValueStore m_Room;
  // The rest.
  std::vector<std::shared_ptr<const void>> m_Retired;  // replaced during the call in progress
  std::vector<FlowEntry> m_Flows;
  std::unordered_map<const ParameterValue*, ParameterValue*> m_ParameterReferenceParameterTable;
};

}  // namespace vemlo::internal
