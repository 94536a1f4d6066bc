#pragma once
// The data-driven state machine: runtime copies of one or more flows (one of them current) and the
// current state of that flow. Its owner calls CallUpdate once per frame; the controller then tests
// the current state's transitions (then the flow's ANY states), leaves and enters states, keeps
// time and trigger parameters, and carries out shift requests made by name with a priority, also
// into another flow. Writing a parameter, like entering a state, tests the transitions marked
// immediate at once. Enter, update and leave listeners let code act on state changes.
//
// Index
//   [set-up]      SetFlow, AddOrReplaceFlow, ReplaceFlow, Init, IsReady
//   [frame]       CallUpdate
//   [requests]    ShiftState, ShiftFlowToState
//   [parameters]  Is...ParameterExist, SetParameter, Get...Parameter (by flow id or by tag)
//   [listeners]   AddListenerOn..., RemoveListenerOn..., RemoveAllListenersOn...
//   [queries]     flows, ids, states and state infos
//
// One frame (`Run`): the first enters state 0 of flow 0; then the update listeners; then the
// transition test (skipped while a request is pending); then at most one shift, a pending request
// before a transition found, or else time upkeep; triggers reset once. Every shift clears the time
// parameters of the flow being left and the global ones, the entered and left flags and the pending
// request.
//
// Ownership: the controller owns its runtime flows; the flow assets are shared and never changed by
// it. The first parameter copies (of the first flows, and the first globals) live in a room inside
// the controller (FsmValueStore), beside what a frame reads; a runtime flow never leaves it. Its caches (FsmControllerCaches) are emptied whenever the flow list changes, so a replaced
// flow's copies are never reached again. Listeners and condition callbacks may set parameters
// (nesting the immediate test), make requests or replace flows while a frame call or a setter runs:
// what such a call replaces (runtime flows, cache entries) is kept until the outermost call returns,
// so nothing that call is walking is freed under it; a condition callback that replaces the flow
// being tested ends that test with nothing chosen, since its targets name states of a flow that is
// gone. Listeners and callbacks are not guarded.
//
// Authored data that break a flow's invariants (see FsmFlow) make the frame call or a setter's
// immediate test fail with an ArgumentOutOfRangeError naming the flow and the index.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Delegate.h"
#include "engine/DelegateList.h"
#include "presentation/fsm/FsmControllerCaches.h"
#include "presentation/fsm/FsmFlow.h"
#include "presentation/fsm/FsmFlowRuntime.h"
#include "presentation/fsm/FsmStateAsset.h"
#include "presentation/fsm/FsmStateInfo.h"

namespace vemlo {

class alignas(64) FsmController {
 public:
  static constexpr int INVALID_ID = -1;
  // Immediate shifts one call may make before the chain is stopped (a cyclic flow would never end).
  // The stop is logged as an error once per flow until the flow list changes.
  static constexpr int kMaxImmediateShiftsPerCall = 64;

  using FsmEventHandler = engine::Delegate<void(FsmController& fsm)>;
  using Parameter = FsmFlow::Parameter;
  using ParameterType = FsmFlow::E_PARAMETER_TYPE;

  FsmController() = default;
  ~FsmController();
  FsmController(const FsmController&) = delete;
  FsmController& operator=(const FsmController&) = delete;

  // --- [set-up]
  // A new flow list, one runtime flow per flow in order. Nothing else is reset (ids, flags,
  // listeners and globals stay); the caches are emptied. A null flow is an ArgumentNullError.
  void SetFlow(const std::vector<std::shared_ptr<FsmFlow>>& flowList);
  // A runtime flow of `fsmFlow` tagged `tag`: it replaces the first runtime flow of that tag, or is
  // appended.
  void AddOrReplaceFlow(std::shared_ptr<FsmFlow> fsmFlow, const std::string& tag);
  // Replaces the runtime flow at an existing index; any other index changes nothing.
  void ReplaceFlow(std::shared_ptr<FsmFlow> fsmFlow, int index);
  // Makes the controller ready once it has flows: no pending request, empty caches, the current
  // flow's immediate flag. Does nothing when ready already or without flows.
  void Init();
  [[nodiscard]] bool IsReady() const noexcept { return m_IsReady; }
  // True while a shift chosen by a transition (frame or immediate) runs its leave listeners.
  [[nodiscard]] bool IsShiftingByTransition() const noexcept { return m_IsShiftingByTransition; }

  // --- [frame]
  void CallUpdate();

  // --- [requests]: true when accepted. A request at a priority below the pending one's is refused;
  // an equal or higher one replaces it. Only NORMAL states may be requested. A request is carried
  // out by the next frame call. While a transition's shift leaves its state (IsShiftingByTransition,
  // seen by leave listeners) every request is refused: the shift under way would drop it. A request
  // shift's own leave listeners may still replace it.
  bool ShiftState(std::string_view name, int priority);
  bool ShiftFlowToState(int flowIndex, std::string_view name, int priority);
  bool ShiftFlowToState(std::string_view tag, std::string_view name, int priority);

  // --- [parameters]: flow id -1 is the current flow. The tag forms do nothing (and answer the
  // default) for a tag no runtime flow has. A setter tests the immediate transitions afterwards,
  // also when it found no parameter. Kinds: bool for BOOL and TRIGGER, float for FLOAT, TIME and
  // TIME_UNSCALE (setting a TIME overwrites its seconds), int for INT, the handler for CALLBACK.
  [[nodiscard]] bool IsBoolParameterExist(std::string_view name, int flowId = -1);
  [[nodiscard]] bool IsBoolParameterExist(std::string_view name, std::string_view tag);
  [[nodiscard]] bool IsIntParameterExist(std::string_view name, int flowId = -1);
  [[nodiscard]] bool IsIntParameterExist(std::string_view name, std::string_view tag);
  [[nodiscard]] bool IsFloatParameterExist(std::string_view name, int flowId = -1);
  [[nodiscard]] bool IsFloatParameterExist(std::string_view name, std::string_view tag);
  [[nodiscard]] bool IsCallbackParameterExist(std::string_view name, int flowId = -1);
  [[nodiscard]] bool IsCallbackParameterExist(std::string_view name, std::string_view tag);

  void SetParameter(std::string_view name, bool value, int flowId = -1);
  void SetParameter(std::string_view name, bool value, std::string_view tag);
  void SetParameter(std::string_view name, int value, int flowId = -1);
  void SetParameter(std::string_view name, int value, std::string_view tag);
  void SetParameter(std::string_view name, float value, int flowId = -1);
  void SetParameter(std::string_view name, float value, std::string_view tag);
  void SetParameter(std::string_view name, FsmFlow::ConditionEventHandler value, int flowId = -1);
  void SetParameter(std::string_view name, FsmFlow::ConditionEventHandler value, std::string_view tag);

  [[nodiscard]] bool GetBoolParameter(std::string_view name, int flowId = -1);
  [[nodiscard]] bool GetBoolParameter(std::string_view name, std::string_view tag);
  [[nodiscard]] int GetIntParameter(std::string_view name, int flowId = -1);
  [[nodiscard]] int GetIntParameter(std::string_view name, std::string_view tag);
  [[nodiscard]] float GetFloatParameter(std::string_view name, int flowId = -1);
  [[nodiscard]] float GetFloatParameter(std::string_view name, std::string_view tag);
  [[nodiscard]] FsmFlow::ConditionEventHandler GetCallbackParameter(std::string_view name, int flowId = -1);
  [[nodiscard]] FsmFlow::ConditionEventHandler GetCallbackParameter(std::string_view name, std::string_view tag);

  // --- [listeners]: invoked in the order added; Remove takes out the last added equal one.
  void AddListenerOnEnterState(FsmEventHandler handler) { AddTo(m_OnEnterState, std::move(handler)); }
  void AddListenerOnUpdateState(FsmEventHandler handler) { AddTo(m_OnUpdateState, std::move(handler)); }
  void AddListenerOnLeaveState(FsmEventHandler handler) { AddTo(m_OnLeaveState, std::move(handler)); }
  bool RemoveListenerOnEnterState(const FsmEventHandler& handler) { return RemoveLast(m_OnEnterState, handler); }
  bool RemoveListenerOnUpdateState(const FsmEventHandler& handler) { return RemoveLast(m_OnUpdateState, handler); }
  bool RemoveListenerOnLeaveState(const FsmEventHandler& handler) { return RemoveLast(m_OnLeaveState, handler); }
  void RemoveAllListenersOnEnterState() noexcept { ClearAll(m_OnEnterState); }
  void RemoveAllListenersOnUpdateState() noexcept { ClearAll(m_OnUpdateState); }
  void RemoveAllListenersOnLeaveState() noexcept { ClearAll(m_OnLeaveState); }

  // --- [queries]: no ready check.
  // The current runtime flow's flow; null without flows.
  [[nodiscard]] std::shared_ptr<FsmFlow> GetFlowInstance() const;
  [[nodiscard]] std::shared_ptr<FsmFlow> GetFlowInstance(int flowId) const;
  [[nodiscard]] std::shared_ptr<FsmFlow> GetFlowInstance(std::string_view tag) const;
  bool TryGetFlowId(std::string_view tag, int& flowId) const;
  [[nodiscard]] int GetFlowId(std::string_view tag) const;
  [[nodiscard]] int GetCurrentFlowId() const noexcept { return m_CurrentFlowId; }
  [[nodiscard]] int GetCurrentStateId() const noexcept { return m_CurrentStateId; }
  // The current runtime flow's tag; empty without flows.
  [[nodiscard]] std::string GetCurrentFlowTag() const;
  [[nodiscard]] int GetStateId(int flowIndex, std::string_view name) const;
  [[nodiscard]] bool IsStateExist(std::string_view name, int flowId = -1) const;
  [[nodiscard]] FsmStateInfo GetCurrentStateInfo() const;
  [[nodiscard]] FsmStateInfo GetNextStateInfo() const;
  // After a flow shift this is the previous flow's state id, read in the current flow.
  [[nodiscard]] FsmStateInfo GetLastStateInfo() const;
  [[nodiscard]] FsmStateInfo GetCurrentParentStateInfo() const;
  [[nodiscard]] FsmStateInfo CreateInfo(int stateId) const;
  [[nodiscard]] FsmStateInfo GetStateByName(int flowId, std::string_view name) const;
  // Also called by the transition tests: the next state is the transition's target, a GHOST's first
  // target, or (for an EXTERNAL "tag/state") the state itself with a flow request made.
  void SetNextStateId(const FsmFlow::Transition& transition);

 private:
  using RuntimePtr = std::shared_ptr<FsmFlowRuntime>;
  using ParameterValue = FsmFlowRuntime::ParameterValue;
  using ParameterList = internal::FsmControllerCaches::ParameterList;
  using ListenerList = engine::DelegateList<FsmEventHandler>;
  using Caches = internal::FsmControllerCaches;
  using StateList = std::vector<std::shared_ptr<FsmStateAsset>>;
  // Marks the outermost call (frame call or setter) in progress: it counts that call's immediate
  // shifts and releases, when it ends, what the call replaced.
  class CallScope;
  RuntimePtr CreateRuntimeFlow(const std::shared_ptr<FsmFlow>& flow);
  // A global copy of `parameter` under `name` (a name of a shared list), in the room if it fits.
  Caches::GlobalEntry& AddGlobal(const std::string* name, const Parameter& parameter);
  // After any change of the flow list: the caches are emptied and cycles may be reported again.
  void FlowListChanged();
  // The current flow's snapshot, made when first asked for after a flow shift or a change of flows.
  [[nodiscard, gnu::always_inline]] const Caches::CurrentFlow& CurrentCaches() {
    const Caches::CurrentFlow& current = m_Caches.Snapshot();
    if (current.runtime) [[likely]]
      return current;
    return MakeCurrentCaches();
  }
  [[gnu::noinline]] const Caches::CurrentFlow& MakeCurrentCaches();
  bool EnsureReady();

  void Run();
  void RunEnter();
  void RunLeave();
  // RunLeave for a shift a transition chose, refusing requests meanwhile.
  void RunLeaveForTransition();
  void UpdateTransition();
  // The immediate test, called at every entry and after every setter: what rules it out is looked at
  // here, the test itself made out of line.
  void UpdateImmediateTransition() {
    if (ImmediateTestDue()) RunImmediateTransition();
  }
  [[nodiscard]] bool ImmediateTestDue() const noexcept {
    return m_IsImmediate && m_IsFinishStartup && !IsRequestPending() && HasFlow(m_CurrentFlowId);
  }
  void RunImmediateTransition();
  // What a transition test came to: a transition made the next state, none held, or a condition
  // callback replaced the flow under test and the test was given up.
  enum class Selection : std::uint8_t { None, Made, Dropped };
  // The first transition that holds, current state first, then the ANY states: its target is made
  // the next state (SetNextStateId).
  Selection SelectTransition(bool immediateOnly);
  [[gnu::always_inline]] Selection SelectInState(FsmFlowRuntime& flow, const StateList& states, const FsmStateAsset& state,
                                                 bool immediateOnly);
  // What testing one transition came to; Dropped when a condition callback replaced the flow.
  enum class Verdict : std::uint8_t { Fails, Holds, Dropped };
  [[gnu::always_inline]] Verdict Evaluate(FsmFlowRuntime& flow, const std::vector<FsmFlow::Transition>& transitions,
                                          std::size_t transition);
  // SetNextStateId on the current flow's states: NORMAL and ANY targets at once, the others by the
  // general path.
  [[gnu::always_inline]] void ChooseNext(const FsmFlowRuntime& flow, const StateList& states,
                                         const FsmFlow::Transition& transition);
  // A condition on a parameter of any kind but CALLBACK, and on a CALLBACK parameter (which calls it).
  static bool Holds(const ParameterValue& parameter, const FsmFlow::Condition& condition) noexcept;
  bool HoldsCallback(const ParameterValue& parameter, const FsmFlow::Condition& condition, int toStateId);
  // The parameter a condition tests, after reference resolution; null when there is none.
  [[nodiscard]] const ParameterValue* ConditionParameter(FsmFlowRuntime& flow, const FsmFlow::Condition& condition);
  // The flow's parameter at `id`, before reference resolution; outside the list an out-of-range error.
  [[nodiscard]] ParameterValue& LocalParameter(FsmFlowRuntime& flow, int id);
  // Carries out the pending request (flow and state, or state).
  void ExecutePendingShift();
  // Records a request for the NORMAL state `name` of that flow, as a flow shift or (the current
  // flow's) a state shift; false when refused.
  bool Request(int flowIndex, std::string_view name, int priority, bool intoFlow);
  void ExecuteShiftState(int next);
  void ExecuteShiftFlow(int nextFlow, int nextState);
  [[nodiscard]] bool IsRequestPending() const noexcept {
    return m_ExternalNextFlowId != INVALID_ID || m_ExternalNextStateId != INVALID_ID;
  }

  void UpdateTime();
  void ClearTime();
  void UpdateTrigger();
  // A list of the current flow's snapshot, whole: from the snapshot when it fits, else from the entry.
  [[nodiscard]] std::span<const int> Listed(const internal::FsmControllerCaches::CurrentFlow::Near<int>& near,
                                            std::uint8_t count,
                                            std::optional<std::vector<int>> internal::FsmControllerCaches::FlowEntry::*whole);
  // Calls `visit` with each value of a list of parameters of the snapshot.
  template <class Visit>
  void ForEachListed(const Caches::CurrentFlow::NearValues& near, std::uint8_t count,
                     std::optional<ParameterList> Caches::FlowEntry::*whole, Visit&& visit);

  // Parameter lookup.
  template <class Result, class Operation>
  Result OnFlowOfTag(std::string_view tag, Result none, Operation&& operation);
  template <class Assign>
  void SetWith(std::string_view name, int flowId, ParameterType kind, Assign&& assign);
  [[nodiscard]] ParameterValue* GetParameter(int flowIndex, std::string_view name, ParameterType kind);
  [[nodiscard]] ParameterValue* FindParameterByName(int flowIndex, std::string_view name);
  // The global parameter of a condition's name, or null.
  [[nodiscard]] const ParameterValue* FindGlobal(const std::string& name);
  // The parameter itself, or the one that the parameter `name` stands for (null when none).
  [[nodiscard]] ParameterValue* FindReferenceParameter(ParameterValue& parameter, std::string_view name) {
    if (parameter.m_ReferenceIndex == FsmFlow::INVALID_INDEX) [[likely]]
      return &parameter;
    return FindReferencedParameter(parameter, name);
  }
  // The same for a parameter that stands for another (from the cache, filled on first use).
  [[nodiscard]] ParameterValue* FindReferencedParameter(const ParameterValue& parameter, std::string_view name);

  // Caches of the flow at `flowId`, filled on first use.
  [[nodiscard]] bool CheckImmediateTransitionExist(int flowId);
  [[nodiscard]] const std::vector<int>& FetchChachedAnyStates(int flowId);
  [[nodiscard]] const ParameterList& FetchChachedTriggerRefernceParameters(int flowId);
  [[nodiscard]] const ParameterList& FetchChachedTimeRefernceParameters(int flowId);
  [[nodiscard]] const ParameterList& FetchChachedUnscaledTimeRefernceParameters(int flowId);
  const ParameterList& FetchResolved(std::optional<ParameterList>& cached, int flowId, ParameterType type);

  // Checked access to what authored data index.
  [[nodiscard]] const RuntimePtr& RuntimeAt(int flowId) const;
  [[nodiscard]] const RuntimePtr& CurrentRuntime() const { return RuntimeAt(m_CurrentFlowId); }
  [[nodiscard]] bool HasFlow(int flowId) const noexcept {
    return flowId >= 0 && static_cast<std::uint32_t>(flowId) < m_FlowCount;
  }
  [[nodiscard]] bool IsCurrentFlow(const FsmFlowRuntime& flow) noexcept {
    // The snapshot names the current flow while it is made: the flow list needs no look.
    if (const FsmFlowRuntime* current = m_Caches.Snapshot().runtime) return current == &flow;
    return HasFlow(m_CurrentFlowId) && m_RuntimeFlows[static_cast<std::size_t>(m_CurrentFlowId)].get() == &flow;
  }
  [[nodiscard]] static const FsmStateAsset& StateAt(const FsmFlowRuntime& flow, int stateId);
  [[nodiscard]] static const FsmStateAsset& StateAt(const FsmFlowRuntime& flow, const StateList& states, int stateId);
  [[nodiscard]] FsmStateInfo CreateInfoByIndex(int flowIndex, int stateIndex) const;

  void Invoke(const ListenerList& listeners);
  // Which listener lists hold any (m_Listening), kept beside the ids so a frame need not look at the
  // lists themselves; every change of a list updates it.
  enum ListenerKind : std::uint8_t { kUpdate = 1, kEnter = 2, kLeave = 4 };
  void ListenersChanged() noexcept {
    m_Listening = static_cast<std::uint8_t>((m_OnUpdateState.Empty() ? 0 : kUpdate) |
                                            (m_OnEnterState.Empty() ? 0 : kEnter) | (m_OnLeaveState.Empty() ? 0 : kLeave));
  }
  void AddTo(ListenerList& listeners, FsmEventHandler handler) {
    listeners.Add(std::move(handler));
    ListenersChanged();
  }
  void ClearAll(ListenerList& listeners) noexcept {
    listeners.Clear();
    ListenersChanged();
  }
  bool RemoveLast(ListenerList& listeners, const FsmEventHandler& handler);

  // What a frame reads comes first, side by side: the ids and flags in their documented order (the
  // ready flag and the flow count brought up here), the snapshot of the caches and then the room
  // for the values (in m_Caches). The rest follows.
  int m_CurrentFlowId = 0;
  int m_ExternalNextFlowId = INVALID_ID;
  int m_CurrentStateId = 0;
  int m_NextStateId = 0;
  int m_LastStateId = 0;
  int m_ExternalNextStateId = INVALID_ID;
  int m_ExternalNextStatePriority = std::numeric_limits<std::int32_t>::min();
  bool m_IsFinishStartup = false;
  bool m_IsStateEntered = false;
  bool m_IsStateLeaved = false;
  bool m_IsImmediate = false;
  bool m_IsReady = false;
  bool m_IsShiftingByTransition = false;
  std::uint8_t m_ImmediateShiftsInCall = 0;  // in the outermost call in progress
  std::uint8_t m_Listening = 0;              // ListenerKind bits: which listener lists hold any
  std::uint32_t m_FlowCount = 0;             // m_RuntimeFlows.size()
  // The calls in progress, the current flow's snapshot, the room for the values frames read, the six
  // cache tables and what a call in progress retired (in that order).
  Caches m_Caches;
  std::vector<RuntimePtr> m_RuntimeFlows;
  ListenerList m_OnUpdateState;
  ListenerList m_OnEnterState;
  ListenerList m_OnLeaveState;
  // The global copies themselves, never moved (the lists below and the caches point into them): in
  // the room while it lasts, then side by side on the heap; by name; and the lists of names they
  // point to.
  std::vector<Caches::GlobalEntry*> m_GlobalsInRoom;
  std::deque<Caches::GlobalEntry> m_GlobalParameters;
  std::map<std::string_view, Caches::GlobalEntry*, std::less<>> m_GlobalParameterTable;
  std::vector<FsmFlowRuntime::SharedNames> m_GlobalParameterNames;
  ParameterList m_GlobalTriggerParameters;
  ParameterList m_GlobalTimeReferenceParameters;
  ParameterList m_GlobalUnscaledTimeReferenceParameters;
  std::vector<RuntimePtr> m_ReportedCycleFlows;  // whose immediate cycle was logged, until the flow list changes
};

class FsmController::CallScope {
 public:
  explicit CallScope(FsmController& controller) noexcept : controller_(controller) { controller_.m_Caches.BeginCall(); }
  ~CallScope() {
    if (controller_.m_Caches.EndCall()) controller_.m_ImmediateShiftsInCall = 0;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  FsmController& controller_;
};

}  // namespace vemlo
