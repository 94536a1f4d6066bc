/*
 * Builds, compares and calls multicast condition callbacks. Combining and removing copy the list,
 * change the copy and wrap it through one maker, so a list already shared is never edited. That
 * maker turns an empty list into a null pointer, which is why null alone can stand for "no
 * function".
 */
#include "presentation/fsm/FsmConditionEventHandler.h"

#include <algorithm>

#include "engine/Errors.h"

namespace vemlo {

FsmConditionEventHandler FsmConditionEventHandler::Of(List functions) {
  FsmConditionEventHandler handler;
  // The count starts at 1 for the handler returned here.
  if (!functions.empty()) handler.m_Shared = new Shared{{1}, std::move(functions)};
  return handler;
}

FsmConditionEventHandler::FsmConditionEventHandler(Function function) {
  if (function) *this = Of(List{std::move(function)});
}

FsmConditionEventHandler FsmConditionEventHandler::Combine(Function function) const {
  if (!function) return *this;
  List next = m_Shared ? m_Shared->functions : List{};
  next.push_back(std::move(function));
  return Of(std::move(next));
}

FsmConditionEventHandler FsmConditionEventHandler::Remove(const Function& function) const {
  if (!m_Shared) return *this;
  const List& functions = m_Shared->functions;
  const auto last = std::find(functions.rbegin(), functions.rend(), function);
  if (last == functions.rend()) return *this;
  List next = functions;
  // For A, B, A and the function A, the reverse search stops at the last A, its distance to rend
  // is 3, and index 2 is erased.
  next.erase(next.begin() + (std::distance(last, functions.rend()) - 1));
  return Of(std::move(next));
}

bool FsmConditionEventHandler::operator()(int fromStateId, int ToStateId) const {
  if (!m_Shared) throw engine::NullReferenceError("An empty condition callback was invoked.");
  const FsmConditionEventHandler keep = *this;  // alive even if a function replaces the parameter's handler
  bool result = false;
  // Each function runs even after one answered false; the last answer overwrites the others.
  for (const auto& function : keep.m_Shared->functions) result = function(fromStateId, ToStateId);
  return result;
}

bool operator==(const FsmConditionEventHandler& a, const FsmConditionEventHandler& b) {
  if (a.m_Shared == b.m_Shared) return true;
  if (!a.m_Shared || !b.m_Shared) return false;
  return a.m_Shared->functions == b.m_Shared->functions;
}

}  // namespace vemlo
