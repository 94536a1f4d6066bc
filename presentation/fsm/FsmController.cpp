/*
 * Runs a state machine over one or more flows. A frame enters the current state if that is still
 * due, calls the update listeners and tests the transitions; it then either leaves, shifts and
 * enters, or stays and lets time pass. Requests wait in the external-next fields until the frame
 * carries them out, and take precedence over transitions. Listeners and condition callbacks may
 * replace flows in the middle of a call, so replaced flows are retired rather than dropped, and
 * the tests check or read again after a callback. Cached lists depend on the flow list and must be
 * cleared whenever it changes.
 */
#include "presentation/fsm/FsmController.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "presentation/fsm/FsmParameterPack.h"

// The frame, transitions, shifts and time of the controller; the parameter operations are in
// FsmControllerParameters.cpp, the queries in FsmControllerQueries.cpp.
//
// Index
//   [SECTION] helpers
//   [SECTION] set-up
//   [SECTION] frame
//   [SECTION] transitions
//   [SECTION] shifts and requests
//   [SECTION] time and triggers
//   [SECTION] caches

namespace vemlo {

// [SECTION] helpers

namespace {

using Type = FsmFlow::E_PARAMETER_TYPE;
using Op = FsmFlow::E_EVALUETE_TYPE;
using StateType = FsmFlow::E_STATE_TYPE;

// The lowest value there is, so that with no request pending a request of any priority passes the
// comparison in Request.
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

[[noreturn, gnu::cold]] void FailOutside(const char* what, int index, std::size_t count, const FsmFlowRuntime& flow) {
  throw engine::ArgumentOutOfRangeError("FsmController: the " + std::string(what) + " " + std::to_string(index) +
                                        " is outside the flow '" + flow.FsmFlow()->Name() + "' (" +
                                        std::to_string(count) + " of them).");
}

template <class T>
const T& At(const std::vector<T>& list, int index, const char* what, const FsmFlowRuntime& flow) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) [[unlikely]]
    FailOutside(what, index, list.size(), flow);
  // The reference points into the list, so it lasts only until the list is edited or replaced.
  return list[static_cast<std::size_t>(index)];
}

const std::string& FlowName(const FsmFlowRuntime& flow) { return flow.FsmFlow()->Name(); }

}  // namespace

void FsmController::Invoke(const ListenerList& listeners) {
  const auto snapshot = listeners.TakeSnapshot();  // listeners may add or remove listeners
  if (!snapshot) return;
  for (const auto& listener : *snapshot) listener(*this);
}

bool FsmController::RemoveLast(ListenerList& listeners, const FsmEventHandler& handler) {
  // Its destructor calls ListenersChanged on every way out, after the list has been replaced or
  // left as it was.
  const struct Update {
    FsmController& controller;
    ~Update() { controller.ListenersChanged(); }
  } update{*this};
  const auto snapshot = listeners.TakeSnapshot();
  if (!snapshot) return false;
  const auto last = std::find(snapshot->rbegin(), snapshot->rend(), handler);
  if (last == snapshot->rend()) return false;
  // Turns the reverse position into an index: in a list of four with the match at index 2, the
  // distance to rend is 3, less 1 is 2. The loop below then copies all but that one, in order.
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
  throw engine::NullReferenceError("FsmController: the flow " + engine::QuoteForLog(FlowName(flow)) + " has no state asset at " +
                                   std::to_string(stateId) + ".");
}

}  // namespace

inline const FsmStateAsset& FsmController::StateAt(const FsmFlowRuntime& flow, const StateList& states, int stateId) {
  // Two different errors: an id outside the list is a range error, an empty slot inside it a
  // null-reference error.
  const auto& asset = At(states, stateId, "state id", flow);
  if (!asset) [[unlikely]]
    FailNoStateAsset(flow, stateId);
  return *asset;
}

const FsmStateAsset& FsmController::StateAt(const FsmFlowRuntime& flow, int stateId) {
  return StateAt(flow, flow.FsmFlow()->m_StateAssets, stateId);
}

// [SECTION] set-up

FsmController::RuntimePtr FsmController::CreateRuntimeFlow(const std::shared_ptr<FsmFlow>& flow) {
  // Builds the flow's own parameters and adds its global ones to the controller's table. The flow
  // list is left alone: the caller puts the result in and then calls FlowListChanged. Globals are
  // not taken out again when a flow is replaced, so their values carry over to the next flow.
  if (!flow) throw engine::ArgumentNullError("FsmController: a flow to set is null.");
  auto runtime = std::make_shared<FsmFlowRuntime>(flow, &m_Caches.Room());
  const auto& packs = flow->m_GlobalParameterPacks;
  for (std::size_t p = 0; p < packs.size(); ++p) {
    if (!packs[p])
      throw engine::ArgumentNullError("FsmController: the flow '" + flow->Name() + "' lists a null parameter pack at " +
                                      std::to_string(p) + ".");
    const auto& parameters = packs[p]->m_Parameters;
    FsmFlowRuntime::SharedNames names;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const auto& parameter = parameters[i];
      // A flow that names a known global shares the existing entry with its current value, and its
      // own starting value is ignored. A null parameter is passed over, while a null pack is an
      // error.
      if (!parameter || m_GlobalParameterTable.contains(parameter->m_Name)) continue;  // the first flow wins
      // Made at most once per pack, and only if the pack brings a new global. The names cover the
      // whole pack, so index i fits both lists; the controller keeps them because the entries
      // point to the texts.
      if (!names) {
        names = FsmFlowRuntime::ShareNames(parameters, packs[p]->m_RuntimeNames);
        m_GlobalParameterNames.push_back(names);
      }
      Caches::GlobalEntry& entry = AddGlobal(&(*names)[i], *parameter);
      // The table and the lists by kind below hold pointers to the entry, so an entry must never
      // move once it is made.
      m_GlobalParameterTable.emplace(*entry.name, &entry);
      ParameterValue& copy = entry.value;
      if (copy.m_Type == Type::TRIGGER) m_GlobalTriggerParameters.push_back(&copy);
      if (copy.m_Type == Type::TIME) m_GlobalTimeReferenceParameters.push_back(&copy);
      if (copy.m_Type == Type::TIME_UNSCALE) m_GlobalUnscaledTimeReferenceParameters.push_back(&copy);
    }
  }
  return runtime;
}

FsmController::~FsmController() {
  // These were built in the room's memory by placement new, so only their destructors are run here
  // and nothing is freed.
  for (Caches::GlobalEntry* global : m_GlobalsInRoom) std::destroy_at(global);
}

FsmController::Caches::GlobalEntry& FsmController::AddGlobal(const std::string* name, const Parameter& parameter) {
  // Reserved before the entry is built: push_back then cannot throw and leave behind an entry that
  // the destructor does not know of.
  m_GlobalsInRoom.reserve(m_GlobalsInRoom.size() + 1);
  if (Caches::GlobalEntry* room = m_Caches.Room().Take<Caches::GlobalEntry>(1)) {
    auto* entry = new (room) Caches::GlobalEntry{name, ParameterValue(parameter)};
    m_GlobalsInRoom.push_back(entry);
    return *entry;
  }
  // The room had no space: the entry goes to m_GlobalParameters, which destroys its own elements.
  return m_GlobalParameters.emplace_back(name, ParameterValue(parameter));
}

void FsmController::FlowListChanged() {
  m_FlowCount = static_cast<std::uint32_t>(m_RuntimeFlows.size());
  // Must follow every change of the list. The cached time and trigger lists hold the global
  // parameters too, so globals brought by a new flow take part only after this.
  m_Caches.Clear(m_RuntimeFlows.size());
  // Lets go of the flows held here, and a cycle of immediate transitions may be reported again.
  m_ReportedCycleFlows.clear();
}

void FsmController::SetFlow(const std::vector<std::shared_ptr<FsmFlow>>& flowList) {
  std::vector<RuntimePtr> flows;
  flows.reserve(flowList.size());
  // All are checked before the first is built, because building adds globals to the controller: a
  // null in third place would otherwise leave the globals of the first two behind.
  for (const auto& flow : flowList)
    if (!flow) throw engine::ArgumentNullError("FsmController: a flow to set is null.");
  for (const auto& flow : flowList) flows.push_back(CreateRuntimeFlow(flow));
  // Retired, not released: a callback may have called this while a transition test further up
  // still reads the old flow.
  for (auto& old : m_RuntimeFlows) m_Caches.Retire(std::move(old));
  m_RuntimeFlows = std::move(flows);
  FlowListChanged();
}

void FsmController::AddOrReplaceFlow(std::shared_ptr<FsmFlow> fsmFlow, const std::string& tag) {
  auto runtime = CreateRuntimeFlow(fsmFlow);
  runtime->Tag = tag;
  int index = INVALID_ID;
  // A known tag keeps its index, so a current flow id that points there now means the new flow; an
  // unknown tag is appended and moves no index.
  if (TryGetFlowId(tag, index)) {
    m_Caches.Retire(std::exchange(m_RuntimeFlows[static_cast<std::size_t>(index)], std::move(runtime)));
  } else
    m_RuntimeFlows.push_back(std::move(runtime));
  FlowListChanged();
}

void FsmController::ReplaceFlow(std::shared_ptr<FsmFlow> fsmFlow, int index) {
  if (!fsmFlow) throw engine::ArgumentNullError("FsmController: the flow to put at " + std::to_string(index) + " is null.");
  // An index outside the list is ignored, and tested before anything is built, so the flow adds no
  // globals in that case.
  if (!HasFlow(index)) return;
  // If building the new flow throws, the exchange has not happened and the old flow stays in
  // place.
  m_Caches.Retire(std::exchange(m_RuntimeFlows[static_cast<std::size_t>(index)], CreateRuntimeFlow(fsmFlow)));
  FlowListChanged();
}

void FsmController::Init() {
  // Without flows the controller stays unready, and EnsureReady tries again at the next use.
  if (m_RuntimeFlows.empty() || m_IsReady) return;
  m_ExternalNextFlowId = INVALID_ID;
  m_ExternalNextStateId = INVALID_ID;
  m_ExternalNextStatePriority = kNoPriority;
  FlowListChanged();
  // Asked after the caches were cleared, because the answer is itself cached.
  m_IsImmediate = HasFlow(m_CurrentFlowId) && CheckImmediateTransitionExist(m_CurrentFlowId);
  m_IsReady = true;
}

bool FsmController::EnsureReady() {
  if (!m_IsReady) Init();
  return m_IsReady;
}

// [SECTION] frame

void FsmController::CallUpdate() {
  if (!EnsureReady() || m_FlowCount == 0) return;
  const CallScope scope(*this);
  Run();
}

void FsmController::Run() {
  if (!m_IsFinishStartup) {
    RunEnter();  // the first state's immediate transitions wait for the transition test below
    m_IsFinishStartup = true;
  }
  if (m_Listening & kUpdate) Invoke(m_OnUpdateState);
  // Tested after the update listeners: a trigger they set counts in this frame, and a request they
  // make is carried out in this frame and skips the test.
  UpdateTransition();
  // A transition to an EXTERNAL state ends up here too once its flow request is accepted, since
  // the test above files it like a request from outside.
  if (IsRequestPending()) {
    RunLeave();
    // Cleared after the leave listeners but before entering, so a trigger set by an enter listener
    // lives until the next frame's transition test.
    UpdateTrigger();
    ExecutePendingShift();  // read after the leave listeners, which may have made a request
    RunEnter();
  } else if (m_NextStateId != m_CurrentStateId) {
    RunLeaveForTransition();
    UpdateTrigger();
    ExecuteShiftState(m_NextStateId);
    RunEnter();
  } else {
    // Time passes only when the state is kept. After a shift the times stand at 0, and the new
    // state gets its first step in a later frame.
    UpdateTime();
    UpdateTrigger();
  }
}

void FsmController::RunEnter() {
  if (m_IsStateEntered) return;
  // Raised before the listeners run, so a repeated call does nothing until ExecuteShiftState
  // lowers it again.
  m_IsStateEntered = true;
  if (m_Listening & kEnter) Invoke(m_OnEnterState);
  // May shift at once and come back into RunEnter for the next state; the limit in
  // RunImmediateTransition ends such a chain.
  UpdateImmediateTransition();
}

void FsmController::RunLeave() {
  if (m_IsStateLeaved) return;
  m_IsStateLeaved = true;
  if (m_Listening & kLeave) Invoke(m_OnLeaveState);
}

void FsmController::RunLeaveForTransition() {
  if (!(m_Listening & kLeave)) {  // no listener to make a request while the state is left
    m_IsStateLeaved = true;
    return;
  }
  // Restored on the way out, also when a listener throws.
  struct Scope {
    bool& flag;
    bool before;
    ~Scope() { flag = before; }
  } scope{m_IsShiftingByTransition, std::exchange(m_IsShiftingByTransition, true)};
  // With the flag up, Request refuses: the target of a transition is settled. When a requested
  // shift leaves the state, its listeners may still replace the request with one of equal or
  // higher priority.
  RunLeave();
}

// [SECTION] transitions

void FsmController::UpdateTransition() {
  if (IsRequestPending()) return;
  SelectTransition(false);
}

void FsmController::RunImmediateTransition() {
  // At the limit the test still runs, so that a chain which ends exactly there is not reported as
  // a cycle; only a further transition that holds is taken back.
  const bool bounded = m_ImmediateShiftsInCall >= kMaxImmediateShiftsPerCall;
  const int next = m_NextStateId;
  if (SelectTransition(true) != Selection::Made) return;
  if (bounded) {
    // A cycle of immediate transitions would recurse without end: stay in the state entered last,
    // and take back what the test chose (a flow request included: none was pending before it).
    m_NextStateId = next;
    m_ExternalNextFlowId = INVALID_ID;
    m_ExternalNextStateId = INVALID_ID;
    m_ExternalNextStatePriority = kNoPriority;
    // Reported once per flow: a cycle that every frame runs into would otherwise fill the log.
    const RuntimePtr& current = CurrentRuntime();
    // Compares runtime objects, not names, so a flow that was set anew is reported on its own
    // account.
    if (std::find(m_ReportedCycleFlows.begin(), m_ReportedCycleFlows.end(), current) == m_ReportedCycleFlows.end()) {
      m_ReportedCycleFlows.push_back(current);
      engine::Log::Error("FsmController: more than " + std::to_string(kMaxImmediateShiftsPerCall) +
                         " immediate transitions in one call; stopped in Flow:" + engine::QuoteForLog(FlowName(*current)) +
                         " State:" + engine::QuoteForLog(StateAt(*current, m_CurrentStateId).GetName()));
    }
    return;
  }
  ++m_ImmediateShiftsInCall;
  RunLeaveForTransition();
  // The chosen target may have been an EXTERNAL state that filed a flow request; without one the
  // shift stays within this flow.
  if (m_ExternalNextFlowId != INVALID_ID)
    ExecuteShiftFlow(m_ExternalNextFlowId, m_ExternalNextStateId);
  else
    ExecuteShiftState(m_NextStateId);  // also to the current state: it is left and entered again
  RunEnter();
}

FsmController::Selection FsmController::SelectTransition(bool immediateOnly) {
  // Read once: a condition callback may empty the caches. What they point to (the flow, its states,
  // the cached lists) stays alive until the call returns.
  const Caches::CurrentFlow& current = CurrentCaches();
  FsmFlowRuntime& flow = *current.runtime;
  const auto& states = *current.states;
  const auto anyStates = current.anyStates;
  const std::span<const int> anyStateIds = Listed(anyStates, current.anyStateCount, &Caches::FlowEntry::m_AnyStates);
  // The current state's own transitions come first, then those of the ANY states in rising id
  // order. The first that holds wins, and a dropped test ends the search as well.
  if (const Selection found = SelectInState(flow, states, StateAt(flow, states, m_CurrentStateId), immediateOnly);
      found != Selection::None)
    return found;
  for (const int id : anyStateIds)
    if (const Selection found = SelectInState(flow, states, StateAt(flow, states, id), immediateOnly);
        found != Selection::None)
      return found;
  return Selection::None;
}

inline FsmController::Selection FsmController::SelectInState(FsmFlowRuntime& flow, const StateList& states,
                                                             const FsmStateAsset& state, bool immediateOnly) {
  // By index, re-reading the list: a condition callback may edit it.
  const auto& transitions = state.GetTransitions();
  // List order is priority. The normal pass tests immediate transitions too; only the immediate
  // pass skips the others.
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    if (immediateOnly && !transitions[i].m_IsImmediate) continue;
    switch (Evaluate(flow, transitions, i)) {
      case Verdict::Fails: continue;
      // A condition callback replaced the flow under test: its target ids name states of a flow that
      // is no longer current, so nothing of this test is taken.
      case Verdict::Dropped: return Selection::Dropped;
      case Verdict::Holds: break;
    }
    // A callback that held may have emptied the caches: the states are then read afresh.
    if (m_Caches.Snapshot().runtime == &flow)
      ChooseNext(flow, states, transitions[i]);
    else
      SetNextStateId(transitions[i]);
    return Selection::Made;
  }
  return Selection::None;
}

inline FsmController::ParameterValue& FsmController::LocalParameter(FsmFlowRuntime& flow, int id) {
  // The current flow's parameters are found from the controller's own snapshot; a flow that a
  // callback has just replaced is read where it is.
  const Caches::CurrentFlow& caches = CurrentCaches();
  // As an unsigned number a negative id becomes huge (-1 turns into 4294967295), so one comparison
  // guards both ends.
  if (caches.runtime == &flow && static_cast<std::uint32_t>(id) < caches.parameterCount) [[likely]]
    return caches.parameters[static_cast<std::uint32_t>(id)];
  if (id < 0 || static_cast<std::size_t>(id) >= flow.ParameterCount()) [[unlikely]]
    FailOutside("parameter id", id, flow.ParameterCount(), flow);
  return flow.Value(static_cast<std::size_t>(id));
}

inline bool FsmController::Holds(const ParameterValue& parameter, const FsmFlow::Condition& condition) noexcept {
  // The parameter stands left of the operator: a time of 0.4 with LESS and a condition value of
  // 0.5 holds. Times compare as floats, triggers as booleans.
  switch (parameter.m_Type) {
    case Type::INT: return CompareOrdered(condition.m_Evaluate, parameter.m_IntValue, condition.m_IntValue);
    case Type::FLOAT:
    case Type::TIME:
    case Type::TIME_UNSCALE: return CompareOrdered(condition.m_Evaluate, parameter.m_FloatValue, condition.m_FloatValue);
    case Type::BOOL:
    case Type::TRIGGER: return CompareBool(condition.m_Evaluate, parameter.m_BoolValue, condition.m_BoolValue);
    case Type::CALLBACK: break;  // HoldsCallback
  }
  return true;  // a kind outside the list tests nothing
}

bool FsmController::HoldsCallback(const ParameterValue& parameter, const FsmFlow::Condition& condition, int toStateId) {
  // An empty callback makes the condition fail; invoking it would throw.
  if (!parameter.m_CallbackFunction) return false;
  // Everything needed is read first: the callback may replace the flows, and this parameter with them.
  const FsmFlow::ConditionEventHandler callback = parameter.m_CallbackFunction;
  const Op op = condition.m_Evaluate;
  const bool expected = condition.m_BoolValue;
  // The answer is compared, not taken as it is: false with EQUAL and an expected false holds. With
  // an operator other than EQUAL and NOT the condition holds whatever the answer, yet the callback
  // is still called.
  return CompareBool(op, callback(m_CurrentStateId, toStateId), expected);
}

inline const FsmController::ParameterValue* FsmController::ConditionParameter(FsmFlowRuntime& flow,
                                                                          const FsmFlow::Condition& condition) {
  if (condition.IsGlobal()) {
    // The recent entry is only a candidate for this name, so its text is compared before it is
    // used; on a mismatch the full lookup decides.
    if (Caches::GlobalEntry* recent = m_Caches.RecentGlobal(condition.m_GlobalParameterName);
        recent && internal::SameText(*recent->name, condition.m_GlobalParameterName)) [[likely]]
      return &recent->value;
    return FindGlobal(condition.m_GlobalParameterName);
  }
  ParameterValue& local = LocalParameter(flow, condition.m_ParameterId);
  // A local parameter without a reference is tested itself; otherwise the parameter it refers to
  // is, and null comes back if that cannot be found.
  if (local.m_ReferenceIndex == FsmFlow::INVALID_INDEX) [[likely]]
    return &local;
  return FindReferenceParameter(local, flow.Names()[static_cast<std::size_t>(condition.m_ParameterId)]);
}

inline FsmController::Verdict FsmController::Evaluate(FsmFlowRuntime& flow,
                                                      const std::vector<FsmFlow::Transition>& transitions,
                                                      std::size_t transition) {
  const FsmFlow::Transition* t = &transitions[transition];
  // All conditions must hold and the first failure ends the test; a transition without conditions
  // holds at once.
  for (std::size_t c = 0; c < t->m_Conditions.size(); ++c) {
    const FsmFlow::Condition& condition = t->m_Conditions[c];
    const ParameterValue* parameter = ConditionParameter(flow, condition);
    if (!parameter) return Verdict::Fails;  // a missing global, an unresolved reference
    if (parameter->m_Type != Type::CALLBACK) [[likely]] {
      if (!Holds(*parameter, condition)) return Verdict::Fails;
      continue;
    }
    // Only a callback runs code that can change what is tested: it may have replaced the flow
    // (nothing more of it is read) or edited the lists (the transition is read afresh).
    const bool holds = HoldsCallback(*parameter, condition, t->m_ToStateId);
    if (!IsCurrentFlow(flow)) return Verdict::Dropped;
    // A callback may have shortened the list: if transition 2 was under test and two are left,
    // index 2 is gone and counts as failed.
    if (!holds || transition >= transitions.size()) return Verdict::Fails;
    // An edit may have moved the list in memory, so the old pointer is not used again; the loop
    // goes on with the next condition index of whatever transition now stands here.
    t = &transitions[transition];
  }
  return Verdict::Holds;
}

inline void FsmController::ChooseNext(const FsmFlowRuntime& flow, const StateList& states,
                                      const FsmFlow::Transition& transition) {
  const int target = transition.m_ToStateId;
  const StateType type = StateAt(flow, states, target).GetType();
  // These targets are entered as they are. The other kinds redirect, which takes the slower path
  // through SetNextStateId.
  if (type == StateType::NORMAL || type == StateType::ANY) [[likely]] {
    m_NextStateId = target;
    return;
  }
  SetNextStateId(transition);
}

void FsmController::SetNextStateId(const FsmFlow::Transition& transition) {
  const int target = transition.m_ToStateId;
  m_NextStateId = target;
  const FsmFlowRuntime& flow = *CurrentRuntime();
  const FsmStateAsset& state = StateAt(flow, target);
  switch (state.GetType()) {
    case StateType::GHOST:
      // A GHOST state is passed through: if it is state 4 and its first transition leads to 7, the
      // next state is 7. That transition's conditions are not tested, and a GHOST without
      // transitions is a range error.
      m_NextStateId = At(state.GetTransitions(), 0, "transition of a GHOST state, index", flow).m_ToStateId;
      break;
    case StateType::EXTERNAL: {
      // "tag/state": the pieces are kept as they are, empty ones included ("/x" is tag "").
      const std::string_view name = state.GetName();
      const auto slash = name.find('/');
      if (slash != std::string_view::npos) {
        const std::string_view rest = name.substr(slash + 1);
        // "battle/idle" asks for the state "idle" in the flow tagged "battle"; in "a/b/c" the
        // state is "b" and the rest is cut off.
        ShiftFlowToState(name.substr(0, slash), rest.substr(0, rest.find('/')), 1);
      } else {
        engine::Log::Error("External Stateが正しく設定されていません Flow:" + engine::QuoteForLog(FlowName(flow)) +
                           " State:" + engine::QuoteForLog(state.GetName()));
      }
      break;  // the next state stays the EXTERNAL one: entered itself if no flow request was made
    }
    case StateType::NORMAL:
    case StateType::ANY: break;
  }
}

// [SECTION] shifts and requests

void FsmController::ExecutePendingShift() {
  // The flow is asked first, because a flow request fills the state id as well: read the other way
  // round, that id would be taken for a state of the current flow.
  if (m_ExternalNextFlowId != INVALID_ID)
    ExecuteShiftFlow(m_ExternalNextFlowId, m_ExternalNextStateId);
  else if (m_ExternalNextStateId != INVALID_ID)
    ExecuteShiftState(m_ExternalNextStateId);
}

void FsmController::ExecuteShiftState(int next) {
  ClearTime();
  m_LastStateId = m_CurrentStateId;
  m_CurrentStateId = next;
  // Equal to the current state, so the next frame sees no shift until a transition chooses one.
  m_NextStateId = next;
  m_IsStateEntered = false;
  m_IsStateLeaved = false;
  // A flow request left behind (made by a leave listener) would pair with no state: dropped too.
  m_ExternalNextFlowId = INVALID_ID;
  m_ExternalNextStateId = INVALID_ID;
  // Otherwise the carried-out request's priority would go on refusing lower ones.
  m_ExternalNextStatePriority = kNoPriority;
}

void FsmController::ExecuteShiftFlow(int nextFlow, int nextState) {
  // Both ids were passed by value, so they survive the reset of the request fields they may have
  // come from.
  ExecuteShiftState(nextState);  // its times cleared on the flow being left
  m_CurrentFlowId = nextFlow;
  m_Caches.ForgetCurrent();  // another flow's entries from here on
  m_IsImmediate = CheckImmediateTransitionExist(m_CurrentFlowId);
}

bool FsmController::Request(int flowIndex, std::string_view name, int priority, bool intoFlow) {
  // With a request of priority 3 pending, 2 is refused, while 3 or 5 replaces it: among equals the
  // latest wins. A refused request leaves the pending one untouched.
  if (!EnsureReady() || m_IsShiftingByTransition || !HasFlow(flowIndex) || priority < m_ExternalNextStatePriority)
    return false;
  const int id = GetStateId(flowIndex, name);
  // Only NORMAL states can be requested: GHOST and EXTERNAL ones just redirect, and ANY states
  // lend their transitions to the others.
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
  const Caches::CurrentFlow& flow = CurrentCaches();
  // The list holds the flow's scaled times, references resolved, followed by the global ones.
  ForEachListed(flow.times, flow.timeCount, &Caches::FlowEntry::m_Times, [scaled](ParameterValue& p) { p.m_FloatValue += scaled; });
  ForEachListed(flow.unscaledTimes, flow.unscaledTimeCount, &Caches::FlowEntry::m_UnscaledTimes,
                [unscaled](ParameterValue& p) { p.m_FloatValue += unscaled; });
}

void FsmController::ClearTime() {
  // Global times are in these lists too, so a shift of state sets them back to 0 along with the
  // flow's own.
  const Caches::CurrentFlow& flow = CurrentCaches();
  ForEachListed(flow.times, flow.timeCount, &Caches::FlowEntry::m_Times, [](ParameterValue& p) { p.m_FloatValue = 0.0f; });
  ForEachListed(flow.unscaledTimes, flow.unscaledTimeCount, &Caches::FlowEntry::m_UnscaledTimes,
                [](ParameterValue& p) { p.m_FloatValue = 0.0f; });
}

void FsmController::UpdateTrigger() {
  const Caches::CurrentFlow& flow = CurrentCaches();
  // Run comes here once in each of its branches, after the transition test, so a trigger that no
  // transition used is lost as well.
  ForEachListed(flow.triggers, flow.triggerCount, &Caches::FlowEntry::m_Triggers, [](ParameterValue& p) { p.m_BoolValue = false; });
}

std::span<const int> FsmController::Listed(const Caches::CurrentFlow::Near<int>& near, std::uint8_t count,
                                           std::optional<std::vector<int>> Caches::FlowEntry::*whole) {
  // Short lists lie in the snapshot itself; kFar says that this one does not and has to be read
  // from the flow's cache entry.
  if (count != Caches::CurrentFlow::kFar) [[likely]]
    return {near.data(), count};
  // Read without testing the optional: MakeCurrentCaches filled this list before it marked it as
  // far.
  return *(m_Caches.Flow(m_CurrentFlowId).*whole);
}

template <class Visit>
void FsmController::ForEachListed(const Caches::CurrentFlow::NearValues& near, std::uint8_t count,
                                  std::optional<ParameterList> Caches::FlowEntry::*whole, Visit&& visit) {
  if (count != Caches::CurrentFlow::kFar) [[likely]] {
    // The snapshot keeps places in the room instead of pointers, and the room turns each into its
    // value.
    for (std::uint8_t i = 0; i < count; ++i) visit(*m_Caches.Room().At<ParameterValue>(near[i]));
    return;
  }
  for (ParameterValue* p : *(m_Caches.Flow(m_CurrentFlowId).*whole)) visit(*p);
}

// [SECTION] caches

namespace {

// The flow's list followed by the global one, made once.
using ParameterList = internal::FsmControllerCaches::ParameterList;

const ParameterList& Joined(std::optional<ParameterList>& joined, const ParameterList& flow,
                            const ParameterList& globals) {
  // Built on first use and then kept in the flow's entry, so later changes to the global list show
  // only once the caches are cleared.
  if (!joined) {
    joined.emplace(flow);
    joined->insert(joined->end(), globals.begin(), globals.end());
  }
  return *joined;
}

}  // namespace

const FsmController::Caches::CurrentFlow& FsmController::MakeCurrentCaches() {
  Caches::CurrentFlow& caches = m_Caches.Snapshot();
  const int flowId = m_CurrentFlowId;
  // Throws for an id outside the list before the snapshot is touched.
  FsmFlowRuntime& flow = *RuntimeAt(flowId);
  using Snapshot = Caches::CurrentFlow;
  caches.anyStateCount = Snapshot::Fill(caches.anyStates, FetchChachedAnyStates(flowId));
  Caches::FlowEntry& entry = m_Caches.Flow(flowId);
  const internal::FsmValueStore& room = m_Caches.Room();
  caches.timeCount = Snapshot::Fill(
      caches.times, Joined(entry.m_Times, FetchChachedTimeRefernceParameters(flowId), m_GlobalTimeReferenceParameters),
      room);
  caches.unscaledTimeCount = Snapshot::Fill(caches.unscaledTimes,
                                            Joined(entry.m_UnscaledTimes, FetchChachedUnscaledTimeRefernceParameters(flowId),
                                                   m_GlobalUnscaledTimeReferenceParameters),
                                            room);
  caches.triggerCount = Snapshot::Fill(
      caches.triggers, Joined(entry.m_Triggers, FetchChachedTriggerRefernceParameters(flowId), m_GlobalTriggerParameters),
      room);
  caches.states = &flow.FsmFlow()->m_StateAssets;
  caches.parameters = flow.Values().data();
  caches.names = flow.Names().data();
  caches.parameterCount = static_cast<std::uint32_t>(flow.ParameterCount());
  // Written last: the transition test and LocalParameter compare this pointer to tell whether the
  // snapshot belongs to their flow, so the fields above should be filled by then.
  caches.runtime = &flow;
  return caches;
}

bool FsmController::CheckImmediateTransitionExist(int flowId) {
  std::optional<bool>& cached = m_Caches.Flow(flowId).m_ExistImmediateTransition;
  // An empty optional means not looked yet, so a cached "no" also spares the walk over all states.
  if (cached) return *cached;
  bool exists = false;
  for (const auto& state : RuntimeAt(flowId)->FsmFlow()->m_StateAssets) {
    // An empty slot is passed over here; it is an error only when the state itself is needed.
    if (!state) continue;
    for (const auto& transition : state->GetTransitions()) exists = exists || transition.m_IsImmediate;
  }
  cached = exists;
  return exists;
}

const std::vector<int>& FsmController::FetchChachedAnyStates(int flowId) {
  std::optional<std::vector<int>>& cached = m_Caches.Flow(flowId).m_AnyStates;
  if (cached) return *cached;
  std::vector<int> ids;
  const auto& states = RuntimeAt(flowId)->FsmFlow()->m_StateAssets;
  // The index is the state id, so the ids come out in rising order, the order in which the ANY
  // states are tested.
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i] && states[i]->GetType() == StateType::ANY) ids.push_back(static_cast<int>(i));
  return cached.emplace(std::move(ids));
}

const FsmController::ParameterList& FsmController::FetchResolved(std::optional<ParameterList>& cached, int flowId,
                                                                 ParameterType type) {
  if (cached) return *cached;
  ParameterList resolved;
  FsmFlowRuntime& flow = *RuntimeAt(flowId);
  for (std::size_t i = 0; i < flow.ParameterCount(); ++i) {
    ParameterValue* target = FindReferenceParameter(flow.Value(i), flow.Names()[i]);
    // The kind tested is that of the parameter referred to, not of the local one that refers to
    // it; a reference that finds nothing is left out.
    if (target && target->m_Type == type) resolved.push_back(target);
  }
  return cached.emplace(std::move(resolved));
}

const FsmController::ParameterList& FsmController::FetchChachedTriggerRefernceParameters(int flowId) {
  return FetchResolved(m_Caches.Flow(flowId).m_TriggerReferenceParameters, flowId, Type::TRIGGER);
}

const FsmController::ParameterList& FsmController::FetchChachedTimeRefernceParameters(int flowId) {
  return FetchResolved(m_Caches.Flow(flowId).m_TimeReferenceParameters, flowId, Type::TIME);
}

const FsmController::ParameterList& FsmController::FetchChachedUnscaledTimeRefernceParameters(int flowId) {
  return FetchResolved(m_Caches.Flow(flowId).m_UnscaledTimeReferenceParameters, flowId, Type::TIME_UNSCALE);
}

}  // namespace vemlo
