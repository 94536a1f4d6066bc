#include "presentation/fsm/FsmConditionEventHandler.h"

#include <algorithm>

#include "engine/Errors.h"

namespace vemlo {

FsmConditionEventHandler::FsmConditionEventHandler(Function function) {
  if (function) m_Functions = std::make_shared<const List>(List{std::move(function)});
}

FsmConditionEventHandler FsmConditionEventHandler::Combine(Function function) const {
  if (!function) return *this;
  List next = m_Functions ? *m_Functions : List{};
  next.push_back(std::move(function));
  return FsmConditionEventHandler(std::make_shared<const List>(std::move(next)));
}

FsmConditionEventHandler FsmConditionEventHandler::Remove(const Function& function) const {
  if (!m_Functions) return *this;
  const auto last = std::find(m_Functions->rbegin(), m_Functions->rend(), function);
  if (last == m_Functions->rend()) return *this;
  List next = *m_Functions;
  next.erase(next.begin() + (std::distance(last, m_Functions->rend()) - 1));
  if (next.empty()) return FsmConditionEventHandler();
  return FsmConditionEventHandler(std::make_shared<const List>(std::move(next)));
}

bool FsmConditionEventHandler::operator()(int fromStateId, int ToStateId) const {
  if (!m_Functions) throw engine::NullReferenceError("An empty condition callback was invoked.");
  const auto functions = m_Functions;  // alive even if a function replaces the parameter's handler
  bool result = false;
  for (const auto& function : *functions) result = function(fromStateId, ToStateId);
  return result;
}

bool operator==(const FsmConditionEventHandler& a, const FsmConditionEventHandler& b) {
  if (a.m_Functions == b.m_Functions) return true;
  if (!a.m_Functions || !b.m_Functions) return false;
  return *a.m_Functions == *b.m_Functions;
}

}  // namespace vemlo
