#include "presentation/fsm/FsmController.h"

#include <algorithm>
#include <span>
#include <type_traits>
#include <string>
#include <utility>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "presentation/fsm/FsmParameterPack.h"

// Index
//   [SECTION] helpers
//   [SECTION] set-up
//   [SECTION] frame
//   [SECTION] transitions
//   [SECTION] shifts and requests
//   [SECTION] time and triggers
//   [SECTION] parameters
//   [SECTION] caches
//   [SECTION] queries

namespace vemlo {

// [SECTION] helpers

namespace {

using Type = FsmFlow::E_PARAMETER_TYPE;
using Op = FsmFlow::E_EVALUETE_TYPE;
using StateType = FsmFlow::E_STATE_TYPE;

constexpr int kNoPriority = std::numeric_limits<std::int32_t>::min();

// Ordered kinds compare by the operator; an operator outside the six holds.
template <class T>
bool CompareOrdered(Op op, T p, T v) noexcept {
  switch (op) {
    case Op::EQUAL: return p == v;
    case Op::NOT: return p != v;
    case Op::LESS: return p < v;
    case Op::LESS_EQUAL: return p <= v;
    case Op::GREATER: return p > v;
    case Op::GREATER_EQUAL: return p >= v;
  }
  return true;
}

// Booleans know only equality; every other operator holds.
bool CompareBool(Op op, bool p, bool v) noexcept {
  if (op == Op::EQUAL) return p == v;
  if (op == Op::NOT) return p != v;
  return true;
}

// The family of kinds a lookup by kind accepts.
bool KindAccepts(Type requested, Type actual) noexcept {
  switch (requested) {
    case Type::BOOL:
    case Type::TRIGGER: return actual == Type::BOOL || actual == Type::TRIGGER;
    case Type::FLOAT:
    case Type::TIME:
    case Type::TIME_UNSCALE: return actual == Type::FLOAT || actual == Type::TIME || actual == Type::TIME_UNSCALE;
    case Type::INT:
    case Type::CALLBACK: return actual == requested;
  }
  return false;
}

[[noreturn, gnu::cold]] void FailOutside(const char* what, int index, std::size_t count, const FsmFlowRuntime& flow) {
  throw engine::ArgumentOutOfRangeError("FsmController: the " + std::string(what) + " " + std::to_string(index) +
                                        " is outside the flow '" + flow.FsmFlow()->Name() + "' (" +
                                        std::to_string(count) + " of them).");
}

template <class T>
const T& At(const std::vector<T>& list, int index, const char* what, const FsmFlowRuntime& flow) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) [[unlikely]]
    FailOutside(what, index, list.size(), flow);
  return list[static_cast<std::size_t>(index)];
}

const std::string& FlowName(const FsmFlowRuntime& flow) { return flow.FsmFlow()->Name(); }

}  // namespace

class FsmController::CallScope {
 public:
  explicit CallScope(FsmController& controller) noexcept : controller_(controller) { ++controller_.m_CallDepth; }
  ~CallScope() {
    if (--controller_.m_CallDepth > 0) return;
    controller_.m_ImmediateShiftsInCall = 0;
    controller_.m_Retired.clear();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  FsmController& controller_;
};

void FsmController::Invoke(const ListenerList& listeners) {
  const auto snapshot = listeners.TakeSnapshot();  // listeners may add or remove listeners
  if (!snapshot) return;
  for (const auto& listener : *snapshot) listener(*this);
}

bool FsmController::RemoveLast(ListenerList& listeners, const FsmEventHandler& handler) {
  const auto snapshot = listeners.TakeSnapshot();
  if (!snapshot) return false;
  const auto last = std::find(snapshot->rbegin(), snapshot->rend(), handler);
  if (last == snapshot->rend()) return false;
  const auto skip = static_cast<std::size_t>(std::distance(last, snapshot->rend()) - 1);
  ListenerList kept;
  for (std::size_t i = 0; i < snapshot->size(); ++i)
    if (i != skip) kept.Add((*snapshot)[i]);
  listeners = std::move(kept);
  return true;
}

const FsmController::RuntimePtr& FsmController::RuntimeAt(int flowId) const {
  if (!HasFlow(flowId))
    throw engine::ArgumentOutOfRangeError("FsmController: the flow id " + std::to_string(flowId) +
                                          " is outside its " + std::to_string(m_RuntimeFlows.size()) + " flows.");
  return m_RuntimeFlows[static_cast<std::size_t>(flowId)];
}

namespace {

[[noreturn, gnu::cold]] void FailNoStateAsset(const FsmFlowRuntime& flow, int stateId) {
  throw engine::NullReferenceError("FsmController: the flow '" + FlowName(flow) + "' has no state asset at " +
                                   std::to_string(stateId) + ".");
}

}  // namespace

inline const FsmStateAsset& FsmController::StateAt(const FsmFlowRuntime& flow, int stateId) {
  const auto& asset = At(flow.FsmFlow()->m_StateAssets, stateId, "state id", flow);
  if (!asset) [[unlikely]]
    FailNoStateAsset(flow, stateId);
  return *asset;
}

// [SECTION] set-up

FsmController::RuntimePtr FsmController::CreateRuntimeFlow(const std::shared_ptr<FsmFlow>& flow) {
  if (!flow) throw engine::ArgumentNullError("FsmController: a flow to set is null.");
  auto runtime = std::make_shared<FsmFlowRuntime>(flow);
  const auto& packs = flow->m_GlobalParameterPacks;
  for (std::size_t p = 0; p < packs.size(); ++p) {
    if (!packs[p])
      throw engine::ArgumentNullError("FsmController: the flow '" + flow->Name() + "' lists a null parameter pack at " +
                                      std::to_string(p) + ".");
    for (const auto& parameter : packs[p]->m_Parameters) {
      if (!parameter || m_GlobalParameterTable.contains(parameter->m_Name)) continue;  // the first flow wins
      auto copy = parameter->Copy();
      m_GlobalParameterTable.emplace(copy->m_Name, copy);
      if (copy->m_Type == Type::TRIGGER) m_GlobalTriggerParameters.push_back(copy);
      if (copy->m_Type == Type::TIME) m_GlobalTimeReferenceParameters.push_back(copy);
      if (copy->m_Type == Type::TIME_UNSCALE) m_GlobalUnscaledTimeReferenceParameters.push_back(copy);
    }
  }
  return runtime;
}

void FsmController::Retire(std::shared_ptr<const void> object) {
  if (m_CallDepth > 0) m_Retired.push_back(std::move(object));
}

void FsmController::ClearCaches() {
  m_CurrentCaches = {};
  if (m_CallDepth > 0) {
    // A call under way may be walking an entry (an ANY-state list, a resolved parameter).
    struct Caches {
      decltype(m_ParameterReferenceParameterTable) references;
      decltype(m_FlowAnyStateTable) anyStates;
      decltype(m_FlowTriggerReferenceParameterTable) triggers, times, unscaledTimes;
    };
    Retire(std::make_shared<const Caches>(Caches{std::move(m_ParameterReferenceParameterTable),
                                                 std::move(m_FlowAnyStateTable),
                                                 std::move(m_FlowTriggerReferenceParameterTable),
                                                 std::move(m_FlowTimeReferenceParameterTable),
                                                 std::move(m_FlowUnscaledTimeReferenceParameterTable)}));
  }
  m_ReportedCycleFlows.clear();
  m_ParameterReferenceParameterTable.clear();
  m_ExistImmediateTransitionTable.clear();
  m_FlowAnyStateTable.clear();
  m_FlowTriggerReferenceParameterTable.clear();
  m_FlowTimeReferenceParameterTable.clear();
  m_FlowUnscaledTimeReferenceParameterTable.clear();
}

template <class T, class Source, std::size_t N>
template <class F>
void FsmController::NearList<T, Source, N>::ForEach(F&& visit) const {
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

namespace {

template <class T, class Source, class List>
void Fill(List& list, std::span<const Source> all) {
  list.all = all;
  for (std::size_t i = 0; i < std::min(all.size(), list.near.size()); ++i) {
    if constexpr (std::is_same_v<T, Source>)
      list.near[i] = all[i];
    else
      list.near[i] = all[i].get();
  }
}

}  // namespace

const FsmController::CurrentFlowCaches& FsmController::CurrentCaches() {
  if (m_CurrentCaches.valid) return m_CurrentCaches;
  const RuntimePtr& flow = CurrentRuntime();
  CurrentFlowCaches& caches = m_CurrentCaches;
  caches.runtime = flow.get();
  Fill<int, int>(caches.anyStates, std::span<const int>(FetchChachedAnyStates(flow)));
  Fill<Parameter*, ParameterPtr>(caches.triggers, std::span<const ParameterPtr>(FetchChachedTriggerRefernceParameters(flow)));
  Fill<Parameter*, ParameterPtr>(caches.times, std::span<const ParameterPtr>(FetchChachedTimeRefernceParameters(flow)));
  Fill<Parameter*, ParameterPtr>(caches.unscaledTimes,
                                 std::span<const ParameterPtr>(FetchChachedUnscaledTimeRefernceParameters(flow)));
  Fill<Parameter*, ParameterPtr>(caches.parameters, std::span<const ParameterPtr>(flow->Parameters()));
  Fill<Parameter*, ParameterPtr>(caches.globalTriggers, std::span<const ParameterPtr>(m_GlobalTriggerParameters));
  Fill<Parameter*, ParameterPtr>(caches.globalTimes, std::span<const ParameterPtr>(m_GlobalTimeReferenceParameters));
  Fill<Parameter*, ParameterPtr>(caches.globalUnscaledTimes,
                                 std::span<const ParameterPtr>(m_GlobalUnscaledTimeReferenceParameters));
  caches.valid = true;
  return caches;
}

void FsmController::SetFlow(const std::vector<std::shared_ptr<FsmFlow>>& flowList) {
  std::vector<RuntimePtr> flows;
  flows.reserve(flowList.size());
  for (const auto& flow : flowList)
    if (!flow) throw engine::ArgumentNullError("FsmController: a flow to set is null.");
  for (const auto& flow : flowList) flows.push_back(CreateRuntimeFlow(flow));
  for (auto& old : m_RuntimeFlows) Retire(std::move(old));
  m_RuntimeFlows = std::move(flows);
  ClearCaches();
}

void FsmController::AddOrReplaceFlow(std::shared_ptr<FsmFlow> fsmFlow, const std::string& tag) {
  auto runtime = CreateRuntimeFlow(fsmFlow);
  runtime->Tag = tag;
  int index = INVALID_ID;
  if (TryGetFlowId(tag, index)) {
    Retire(std::exchange(m_RuntimeFlows[static_cast<std::size_t>(index)], std::move(runtime)));
  } else
    m_RuntimeFlows.push_back(std::move(runtime));
  ClearCaches();
}

void FsmController::ReplaceFlow(std::shared_ptr<FsmFlow> fsmFlow, int index) {
  if (!fsmFlow) throw engine::ArgumentNullError("FsmController: the flow to put at " + std::to_string(index) + " is null.");
  if (!HasFlow(index)) return;
  Retire(std::exchange(m_RuntimeFlows[static_cast<std::size_t>(index)], CreateRuntimeFlow(fsmFlow)));
  ClearCaches();
}

void FsmController::Init() {
  if (m_RuntimeFlows.empty() || m_IsReady) return;
  m_ExternalNextFlowId = INVALID_ID;
  m_ExternalNextStateId = INVALID_ID;
  m_ExternalNextStatePriority = kNoPriority;
  ClearCaches();
  m_IsImmediate = HasFlow(m_CurrentFlowId) && CheckImmediateTransitionExist(CurrentRuntime());
  m_IsReady = true;
}

bool FsmController::EnsureReady() {
  if (!m_IsReady) Init();
  return m_IsReady;
}

// [SECTION] frame

void FsmController::CallUpdate() {
  if (!EnsureReady() || m_RuntimeFlows.empty()) return;
  const CallScope scope(*this);
  Run();
}

void FsmController::Run() {
  if (!m_IsFinishStartup) {
    RunEnter();  // the first state's immediate transitions wait for the transition test below
    m_IsFinishStartup = true;
  }
  Invoke(m_OnUpdateState);
  UpdateTransition();
  if (IsRequestPending()) {
    RunLeave();
    UpdateTrigger();
    ExecutePendingShift();  // read after the leave listeners, which may have made a request
    RunEnter();
  } else if (m_NextStateId != m_CurrentStateId) {
    RunLeaveForTransition();
    UpdateTrigger();
    ExecuteShiftState(m_NextStateId);
    RunEnter();
  } else {
    UpdateTime();
    UpdateTrigger();
  }
}

void FsmController::RunEnter() {
  if (m_IsStateEntered) return;
  m_IsStateEntered = true;
  Invoke(m_OnEnterState);
  UpdateImmediateTransition();
}

void FsmController::RunLeave() {
  if (m_IsStateLeaved) return;
  m_IsStateLeaved = true;
  Invoke(m_OnLeaveState);
}

void FsmController::RunLeaveForTransition() {
  // Restored on the way out, also when a listener throws.
  struct Scope {
    bool& flag;
    bool before;
    ~Scope() { flag = before; }
  } scope{m_IsShiftingByTransition, std::exchange(m_IsShiftingByTransition, true)};
  RunLeave();
}

// [SECTION] transitions

void FsmController::UpdateTransition() {
  if (IsRequestPending()) return;
  SelectTransition(*CurrentCaches().runtime, false);  // kept alive by the call, whatever the callbacks replace
}

void FsmController::UpdateImmediateTransition() {
  if (!m_IsImmediate || !m_IsFinishStartup || IsRequestPending() || !HasFlow(m_CurrentFlowId)) return;
  const FsmFlowRuntime& flow = *CurrentCaches().runtime;  // kept alive by the call, whatever the callbacks replace
  const bool bounded = m_ImmediateShiftsInCall >= kMaxImmediateShiftsPerCall;
  const int next = m_NextStateId;
  if (SelectTransition(flow, true) != Selection::Made) return;
  if (bounded) {
    // A cycle of immediate transitions would recurse without end: stay in the state entered last,
    // and take back what the test chose (a flow request included: none was pending before it).
    m_NextStateId = next;
    m_ExternalNextFlowId = INVALID_ID;
    m_ExternalNextStateId = INVALID_ID;
    m_ExternalNextStatePriority = kNoPriority;
    // Reported once per flow: a cycle that every frame runs into would otherwise fill the log.
    const RuntimePtr& current = CurrentRuntime();
    if (std::find(m_ReportedCycleFlows.begin(), m_ReportedCycleFlows.end(), current) == m_ReportedCycleFlows.end()) {
      m_ReportedCycleFlows.push_back(current);
      engine::Log::Error("FsmController: more than " + std::to_string(kMaxImmediateShiftsPerCall) +
                         " immediate transitions in one call; stopped in Flow:" + FlowName(flow) +
                         " State:" + StateAt(flow, m_CurrentStateId).GetName());
    }
    return;
  }
  ++m_ImmediateShiftsInCall;
  RunLeaveForTransition();
  if (m_ExternalNextFlowId != INVALID_ID)
    ExecuteShiftFlow(m_ExternalNextFlowId, m_ExternalNextStateId);
  else
    ExecuteShiftState(m_NextStateId);  // also to the current state: it is left and entered again
  RunEnter();
}

FsmController::Selection FsmController::SelectTransition(const FsmFlowRuntime& flow, bool immediateOnly) {
  if (const Selection found = SelectInState(flow, StateAt(flow, m_CurrentStateId), immediateOnly);
      found != Selection::None)
    return found;
  // Copied: a condition callback may empty the caches, and the current flow's entries with them.
  const auto& cached = CurrentCaches().anyStates;
  const std::span<const int> all = cached.all;
  const auto near = cached.near;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const int id = i < near.size() ? near[i] : all[i];
    if (const Selection found = SelectInState(flow, StateAt(flow, id), immediateOnly); found != Selection::None)
      return found;
  }
  return Selection::None;
}

FsmController::Selection FsmController::SelectInState(const FsmFlowRuntime& flow, const FsmStateAsset& state,
                                                      bool immediateOnly) {
  // By index, re-reading the list: a condition callback may edit it.
  for (std::size_t i = 0; i < state.GetTransitions().size(); ++i) {
    if (immediateOnly && !state.GetTransitions()[i].m_IsImmediate) continue;
    const bool holds = Evaluate(flow, state, i);
    // A condition callback replaced the flow under test: its target ids name states of a flow that is
    // no longer current, so nothing of this test is taken.
    if (!IsCurrentFlow(flow)) return Selection::Dropped;
    if (!holds) continue;
    if (i >= state.GetTransitions().size()) return Selection::None;
    SetNextStateId(state.GetTransitions()[i]);
    return Selection::Made;
  }
  return Selection::None;
}

inline const FsmController::Parameter* FsmController::LocalParameter(const FsmFlowRuntime& flow, int id) {
  // The current flow's parameters are read from the copies next to the controller's state; a flow
  // that a callback has just replaced is read where it is.
  const CurrentFlowCaches& caches = CurrentCaches();
  const auto& near = caches.parameters;
  if (caches.runtime == &flow && id >= 0 && static_cast<std::size_t>(id) < near.all.size()) {
    const auto index = static_cast<std::size_t>(id);
    return index < near.near.size() ? near.near[index] : near.all[index].get();
  }
  return At(flow.Parameters(), id, "parameter id", flow).get();
}

inline bool FsmController::Holds(const Parameter& parameter, const FsmFlow::Condition& condition, int toStateId) const {
  switch (parameter.m_Type) {
    case Type::INT: return CompareOrdered(condition.m_Evaluate, parameter.m_IntValue, condition.m_IntValue);
    case Type::FLOAT:
    case Type::TIME:
    case Type::TIME_UNSCALE: return CompareOrdered(condition.m_Evaluate, parameter.m_FloatValue, condition.m_FloatValue);
    case Type::BOOL:
    case Type::TRIGGER: return CompareBool(condition.m_Evaluate, parameter.m_BoolValue, condition.m_BoolValue);
    case Type::CALLBACK: {
      if (!parameter.m_CallbackFunction) return false;
      // Everything needed is read first: the callback may replace the flows, and this parameter with them.
      const FsmFlow::ConditionEventHandler callback = parameter.m_CallbackFunction;
      const Op op = condition.m_Evaluate;
      const bool expected = condition.m_BoolValue;
      return CompareBool(op, callback(m_CurrentStateId, toStateId), expected);
    }
  }
  return true;  // a kind outside the list tests nothing
}

bool FsmController::Evaluate(const FsmFlowRuntime& flow, const FsmStateAsset& state, std::size_t transition) {
  if (transition >= state.GetTransitions().size()) return false;
  const FsmFlow::Transition* t = &state.GetTransitions()[transition];
  for (std::size_t c = 0; c < t->m_Conditions.size(); ++c) {
    const FsmFlow::Condition& condition = t->m_Conditions[c];
    const Parameter* parameter = nullptr;
    if (condition.IsGlobal()) {
      parameter = FindGlobal(condition.m_GlobalParameterName);
      if (!parameter) return false;
    } else {
      parameter = LocalParameter(flow, condition.m_ParameterId);
      if (parameter->m_ReferenceIndex != FsmFlow::INVALID_INDEX)
        parameter = FindReferenceParameter(flow.Parameters()[static_cast<std::size_t>(condition.m_ParameterId)]).get();
      if (!parameter) return false;
    }
    const bool callsBack = parameter->m_Type == Type::CALLBACK;
    if (!Holds(*parameter, condition, t->m_ToStateId)) return false;
    if (callsBack) {
      // The callback may have replaced the flow (nothing more of it is read) or edited the lists
      // (the transition is read afresh).
      if (!IsCurrentFlow(flow) || transition >= state.GetTransitions().size()) return false;
      t = &state.GetTransitions()[transition];
    }
  }
  return true;
}


void FsmController::SetNextStateId(const FsmFlow::Transition& transition) {
  const int target = transition.m_ToStateId;
  m_NextStateId = target;
  const FsmFlowRuntime& flow = *CurrentRuntime();
  const FsmStateAsset& state = StateAt(flow, target);
  switch (state.GetType()) {
    case StateType::GHOST:
      m_NextStateId = At(state.GetTransitions(), 0, "transition of a GHOST state, index", flow).m_ToStateId;
      break;
    case StateType::EXTERNAL: {
      // "tag/state": the pieces are kept as they are, empty ones included ("/x" is tag "").
      const std::string_view name = state.GetName();
      const auto slash = name.find('/');
      if (slash != std::string_view::npos) {
        const std::string_view rest = name.substr(slash + 1);
        ShiftFlowToState(name.substr(0, slash), rest.substr(0, rest.find('/')), 1);
      } else {
        engine::Log::Error("External Stateが正しく設定されていません Flow:" + FlowName(flow) + " State:" + state.GetName());
      }
      break;  // the next state stays the EXTERNAL one: entered itself if no flow request was made
    }
    case StateType::NORMAL:
    case StateType::ANY: break;
  }
}

// [SECTION] shifts and requests

void FsmController::ExecutePendingShift() {
  if (m_ExternalNextFlowId != INVALID_ID)
    ExecuteShiftFlow(m_ExternalNextFlowId, m_ExternalNextStateId);
  else if (m_ExternalNextStateId != INVALID_ID)
    ExecuteShiftState(m_ExternalNextStateId);
}

void FsmController::ExecuteShiftState(int next) {
  ClearTime();
  m_LastStateId = m_CurrentStateId;
  m_CurrentStateId = next;
  m_NextStateId = next;
  m_IsStateEntered = false;
  m_IsStateLeaved = false;
  // A flow request left behind (made by a leave listener) would pair with no state: dropped too.
  m_ExternalNextFlowId = INVALID_ID;
  m_ExternalNextStateId = INVALID_ID;
  m_ExternalNextStatePriority = kNoPriority;
}

void FsmController::ExecuteShiftFlow(int nextFlow, int nextState) {
  ExecuteShiftState(nextState);  // its times cleared on the flow being left
  m_CurrentFlowId = nextFlow;
  m_CurrentCaches = {};  // another flow's entries from here on
  m_IsImmediate = CheckImmediateTransitionExist(CurrentRuntime());
}

bool FsmController::Request(int flowIndex, std::string_view name, int priority, bool intoFlow) {
  if (!EnsureReady() || m_IsShiftingByTransition || !HasFlow(flowIndex) || priority < m_ExternalNextStatePriority)
    return false;
  const int id = GetStateId(flowIndex, name);
  if (id == INVALID_ID || StateAt(*RuntimeAt(flowIndex), id).GetType() != StateType::NORMAL) return false;
  // A state request replaces a pending flow shift too: that shift's state id belongs to its flow.
  m_ExternalNextFlowId = intoFlow ? flowIndex : INVALID_ID;
  m_ExternalNextStateId = id;
  m_ExternalNextStatePriority = priority;
  return true;
}

bool FsmController::ShiftState(std::string_view name, int priority) {
  return Request(m_CurrentFlowId, name, priority, false);
}

bool FsmController::ShiftFlowToState(int flowIndex, std::string_view name, int priority) {
  return Request(flowIndex, name, priority, true);
}

bool FsmController::ShiftFlowToState(std::string_view tag, std::string_view name, int priority) {
  if (!EnsureReady()) return false;
  const int flowId = GetFlowId(tag);
  if (flowId == INVALID_ID) return false;
  return ShiftFlowToState(flowId, name, priority);
}

// [SECTION] time and triggers

void FsmController::UpdateTime() {
  const engine::World* world = engine::World::CurrentOrNull();
  if (!world) return;  // no frame, no time
  const float scaled = world->GetTime().ScaledStep();
  const float unscaled = world->GetTime().UnscaledStep();
  const CurrentFlowCaches& flow = CurrentCaches();
  flow.times.ForEach([scaled](Parameter* p) { p->m_FloatValue += scaled; });
  flow.globalTimes.ForEach([scaled](Parameter* p) { p->m_FloatValue += scaled; });
  flow.unscaledTimes.ForEach([unscaled](Parameter* p) { p->m_FloatValue += unscaled; });
  flow.globalUnscaledTimes.ForEach([unscaled](Parameter* p) { p->m_FloatValue += unscaled; });
}

void FsmController::ClearTime() {
  const CurrentFlowCaches& flow = CurrentCaches();
  flow.times.ForEach([](Parameter* p) { p->m_FloatValue = 0.0f; });
  flow.globalTimes.ForEach([](Parameter* p) { p->m_FloatValue = 0.0f; });
  flow.unscaledTimes.ForEach([](Parameter* p) { p->m_FloatValue = 0.0f; });
  flow.globalUnscaledTimes.ForEach([](Parameter* p) { p->m_FloatValue = 0.0f; });
}

void FsmController::UpdateTrigger() {
  const CurrentFlowCaches& flow = CurrentCaches();
  flow.triggers.ForEach([](Parameter* p) { p->m_BoolValue = false; });
  flow.globalTriggers.ForEach([](Parameter* p) { p->m_BoolValue = false; });
}

// [SECTION] parameters

const FsmController::Parameter* FsmController::FindGlobal(const std::string& name) {
  // The name's address only picks a slot; a hit is the parameter of exactly that name, so the
  // answer is the table's own: a name's global parameter never changes once it is there.
  const auto slot = (reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % m_RecentGlobals.size();
  const Parameter* recent = m_RecentGlobals[slot];
  if (recent && SameName(recent->m_Name, name)) return recent;
  const auto found = m_GlobalParameterTable.find(name);
  if (found == m_GlobalParameterTable.end()) return nullptr;
  m_RecentGlobals[slot] = found->second.get();
  return found->second.get();
}

const FsmController::ParameterPtr& FsmController::FindParameterByName(int flowIndex, std::string_view name) const {
  static const ParameterPtr kNone;
  if (!HasFlow(flowIndex)) return kNone;  // also a reference index outside the list: nothing
  for (const auto& parameter : m_RuntimeFlows[static_cast<std::size_t>(flowIndex)]->Parameters())
    if (parameter->m_Name == name) return parameter;
  if (const auto global = m_GlobalParameterTable.find(name); global != m_GlobalParameterTable.end()) return global->second;
  return kNone;
}

const FsmController::ParameterPtr& FsmController::FindReferenceParameter(const ParameterPtr& parameter) {
  if (parameter->m_ReferenceIndex == FsmFlow::INVALID_INDEX) return parameter;
  auto found = m_ParameterReferenceParameterTable.find(parameter);
  if (found == m_ParameterReferenceParameterTable.end()) {
    // One hop, kept even when nothing was found.
    found = m_ParameterReferenceParameterTable
                .emplace(parameter, FindParameterByName(parameter->m_ReferenceIndex, parameter->m_Name))
                .first;
  }
  return found->second;
}

FsmController::Parameter* FsmController::GetParameter(int flowIndex, std::string_view name, ParameterType kind) {
  if (flowIndex < -1 || flowIndex >= static_cast<int>(m_RuntimeFlows.size())) return nullptr;
  const ParameterPtr& found = FindParameterByName(flowIndex == -1 ? m_CurrentFlowId : flowIndex, name);
  if (!found) return nullptr;
  Parameter* resolved = FindReferenceParameter(found).get();
  if (!resolved || !KindAccepts(kind, resolved->m_Type)) return nullptr;
  return resolved;
}

template <class Assign>
void FsmController::SetWith(std::string_view name, int flowId, ParameterType kind, Assign&& assign) {
  if (!EnsureReady()) return;
  const CallScope scope(*this);
  if (Parameter* parameter = GetParameter(flowId, name, kind)) assign(*parameter);
  UpdateImmediateTransition();
}


bool FsmController::IsBoolParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::BOOL);
}
bool FsmController::IsIntParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::INT);
}
bool FsmController::IsFloatParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::FLOAT);
}
bool FsmController::IsCallbackParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::CALLBACK);
}

void FsmController::SetParameter(std::string_view name, bool value, int flowId) {
  SetWith(name, flowId, Type::BOOL, [value](Parameter& p) { p.m_BoolValue = value; });
}
void FsmController::SetParameter(std::string_view name, int value, int flowId) {
  SetWith(name, flowId, Type::INT, [value](Parameter& p) { p.m_IntValue = value; });
}
void FsmController::SetParameter(std::string_view name, float value, int flowId) {
  SetWith(name, flowId, Type::FLOAT, [value](Parameter& p) { p.m_FloatValue = value; });
}
void FsmController::SetParameter(std::string_view name, FsmFlow::ConditionEventHandler value, int flowId) {
  SetWith(name, flowId, Type::CALLBACK, [&value](Parameter& p) { p.m_CallbackFunction = std::move(value); });
}

bool FsmController::GetBoolParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return false;
  const Parameter* p = GetParameter(flowId, name, Type::BOOL);
  return p ? p->m_BoolValue : false;
}
int FsmController::GetIntParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return 0;
  const Parameter* p = GetParameter(flowId, name, Type::INT);
  return p ? p->m_IntValue : 0;
}
float FsmController::GetFloatParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return 0.0f;
  const Parameter* p = GetParameter(flowId, name, Type::FLOAT);
  return p ? p->m_FloatValue : 0.0f;
}
FsmFlow::ConditionEventHandler FsmController::GetCallbackParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return nullptr;
  const Parameter* p = GetParameter(flowId, name, Type::CALLBACK);
  return p ? p->m_CallbackFunction : nullptr;
}

bool FsmController::IsBoolParameterExist(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? false : IsBoolParameterExist(name, flowId);
}
bool FsmController::IsIntParameterExist(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? false : IsIntParameterExist(name, flowId);
}
bool FsmController::IsFloatParameterExist(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? false : IsFloatParameterExist(name, flowId);
}
bool FsmController::IsCallbackParameterExist(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? false : IsCallbackParameterExist(name, flowId);
}
void FsmController::SetParameter(std::string_view name, bool value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, value, flowId);
}
void FsmController::SetParameter(std::string_view name, int value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, value, flowId);
}
void FsmController::SetParameter(std::string_view name, float value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, value, flowId);
}
void FsmController::SetParameter(std::string_view name, FsmFlow::ConditionEventHandler value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, std::move(value), flowId);
}
bool FsmController::GetBoolParameter(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? false : GetBoolParameter(name, flowId);
}
int FsmController::GetIntParameter(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? 0 : GetIntParameter(name, flowId);
}
float FsmController::GetFloatParameter(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? 0.0f : GetFloatParameter(name, flowId);
}
FsmFlow::ConditionEventHandler FsmController::GetCallbackParameter(std::string_view name, std::string_view tag) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? nullptr : GetCallbackParameter(name, flowId);
}

// [SECTION] caches

bool FsmController::CheckImmediateTransitionExist(const RuntimePtr& flow) {
  if (const auto found = m_ExistImmediateTransitionTable.find(flow); found != m_ExistImmediateTransitionTable.end())
    return found->second;
  bool exists = false;
  for (const auto& state : flow->FsmFlow()->m_StateAssets) {
    if (!state) continue;
    for (const auto& transition : state->GetTransitions()) exists = exists || transition.m_IsImmediate;
  }
  m_ExistImmediateTransitionTable.emplace(flow, exists);
  return exists;
}

const std::vector<int>& FsmController::FetchChachedAnyStates(const RuntimePtr& flow) {
  if (const auto found = m_FlowAnyStateTable.find(flow); found != m_FlowAnyStateTable.end()) return found->second;
  std::vector<int> ids;
  const auto& states = flow->FsmFlow()->m_StateAssets;
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i] && states[i]->GetType() == StateType::ANY) ids.push_back(static_cast<int>(i));
  return m_FlowAnyStateTable.emplace(flow, std::move(ids)).first->second;
}

const FsmController::ParameterList& FsmController::FetchResolved(FlowTable<ParameterList>& table,
                                                                 const RuntimePtr& flow, ParameterType type) {
  if (const auto found = table.find(flow); found != table.end()) return found->second;
  ParameterList resolved;
  for (const auto& parameter : flow->Parameters()) {
    const ParameterPtr& target = FindReferenceParameter(parameter);
    if (target && target->m_Type == type) resolved.push_back(target);
  }
  return table.emplace(flow, std::move(resolved)).first->second;
}

const FsmController::ParameterList& FsmController::FetchChachedTriggerRefernceParameters(const RuntimePtr& flow) {
  return FetchResolved(m_FlowTriggerReferenceParameterTable, flow, Type::TRIGGER);
}

const FsmController::ParameterList& FsmController::FetchChachedTimeRefernceParameters(const RuntimePtr& flow) {
  return FetchResolved(m_FlowTimeReferenceParameterTable, flow, Type::TIME);
}

const FsmController::ParameterList& FsmController::FetchChachedUnscaledTimeRefernceParameters(const RuntimePtr& flow) {
  return FetchResolved(m_FlowUnscaledTimeReferenceParameterTable, flow, Type::TIME_UNSCALE);
}

// [SECTION] queries

std::shared_ptr<FsmFlow> FsmController::GetFlowInstance() const {
  if (m_RuntimeFlows.empty() || !HasFlow(m_CurrentFlowId)) return nullptr;
  return CurrentRuntime()->FsmFlow();
}

std::shared_ptr<FsmFlow> FsmController::GetFlowInstance(int flowId) const {
  return HasFlow(flowId) ? RuntimeAt(flowId)->FsmFlow() : nullptr;
}

std::shared_ptr<FsmFlow> FsmController::GetFlowInstance(std::string_view tag) const {
  for (const auto& flow : m_RuntimeFlows)
    if (flow->FsmFlow() && flow->Tag == tag) return flow->FsmFlow();
  return nullptr;
}

bool FsmController::TryGetFlowId(std::string_view tag, int& flowId) const {
  for (std::size_t i = 0; i < m_RuntimeFlows.size(); ++i) {
    if (m_RuntimeFlows[i]->Tag == tag) {
      flowId = static_cast<int>(i);
      return true;
    }
  }
  flowId = INVALID_ID;
  return false;
}

int FsmController::GetFlowId(std::string_view tag) const {
  int flowId = INVALID_ID;
  TryGetFlowId(tag, flowId);
  return flowId;
}

std::string FsmController::GetCurrentFlowTag() const {
  return HasFlow(m_CurrentFlowId) ? CurrentRuntime()->Tag : FsmFlow::INVALID_TEXT;
}

int FsmController::GetStateId(int flowIndex, std::string_view name) const {
  if (!HasFlow(flowIndex)) return INVALID_ID;
  const auto& states = RuntimeAt(flowIndex)->FsmFlow()->m_StateAssets;
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i] && states[i]->GetName() == name) return static_cast<int>(i);
  return INVALID_ID;
}

bool FsmController::IsStateExist(std::string_view name, int flowId) const {
  return GetStateId(flowId == -1 ? m_CurrentFlowId : flowId, name) != INVALID_ID;
}

FsmStateInfo FsmController::CreateInfoByIndex(int flowIndex, int stateIndex) const {
  std::shared_ptr<FsmStateAsset> asset;
  if (!HasFlow(flowIndex) || !RuntimeAt(flowIndex)->FsmFlow()->TryGetStateAsset(stateIndex, asset) || !asset) return {};
  FsmStateInfo info;
  info.m_StateIndex = stateIndex;
  info.m_ConnectingStateIndexList.emplace();
  for (const auto& transition : asset->GetTransitions()) info.m_ConnectingStateIndexList->push_back(transition.m_ToStateId);
  info.m_FlowIndex = flowIndex;
  info.m_Name = asset->GetName();
  info.m_Action = asset->GetData();
  return info;
}

FsmStateInfo FsmController::GetCurrentStateInfo() const { return CreateInfoByIndex(m_CurrentFlowId, m_CurrentStateId); }
FsmStateInfo FsmController::GetNextStateInfo() const { return CreateInfoByIndex(m_CurrentFlowId, m_NextStateId); }
FsmStateInfo FsmController::GetLastStateInfo() const { return CreateInfoByIndex(m_CurrentFlowId, m_LastStateId); }

FsmStateInfo FsmController::GetCurrentParentStateInfo() const {
  const FsmStateInfo current = GetCurrentStateInfo();
  if (!current.IsValid()) return {};
  std::shared_ptr<FsmStateAsset> asset;
  RuntimeAt(m_CurrentFlowId)->FsmFlow()->TryGetStateAsset(m_CurrentStateId, asset);
  return CreateInfoByIndex(m_CurrentFlowId, asset->GetParentStateIndex());
}

FsmStateInfo FsmController::CreateInfo(int stateId) const { return CreateInfoByIndex(m_CurrentFlowId, stateId); }

FsmStateInfo FsmController::GetStateByName(int flowId, std::string_view name) const {
  return CreateInfoByIndex(flowId, GetStateId(flowId, name));
}

}  // namespace vemlo
