/*
 * Edits and loads the parameter list of a pack. Names are compared only when parameters are added
 * from outside, so the other ways of filling the list may leave duplicates. Positions are plain
 * list indices, and index arguments outside the list are ignored.
 */
#include "presentation/fsm/FsmParameterPack.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "engine/Errors.h"
#include "engine/assets/AssetReader.h"

namespace vemlo {

namespace {

bool Inside(int index, std::size_t count) noexcept { return index >= 0 && static_cast<std::size_t>(index) < count; }

}  // namespace

// The name is not checked, so two calls give two parameters called "parameter".
void FsmParameterPack::AddNewParameter() {
  auto parameter = std::make_shared<Parameter>();
  parameter->m_Name = "parameter";
  parameter->m_Type = FsmFlow::E_PARAMETER_TYPE::BOOL;
  parameter->m_ReferenceIndex = FsmFlow::INVALID_INDEX;
  m_Parameters.push_back(std::move(parameter));
}

void FsmParameterPack::AddParameters(const std::vector<std::shared_ptr<Parameter>>& parameters) {
  // A full pass before the first append, so that a null late in the list cannot leave the pack
  // half extended.
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (!parameters[i]) throw engine::ArgumentNullError("FsmParameterPack: parameter " + std::to_string(i) + " to add is null.");
  for (const auto& parameter : parameters) {
    // The test sees copies appended by earlier rounds: a pack holding "A", given "A", "B", "B",
    // gains a single "B".
    if (Contains(parameter->m_Name)) continue;
    auto copy = parameter->Copy();
    // A reference index is a position in a controller's list of flows, so the copy drops it and
    // holds its own value.
    copy->m_ReferenceIndex = FsmFlow::INVALID_INDEX;
    m_Parameters.push_back(std::move(copy));
  }
}

bool FsmParameterPack::Contains(std::string_view name) const {
  return std::any_of(m_Parameters.begin(), m_Parameters.end(),
                     [name](const std::shared_ptr<Parameter>& p) { return p && p->m_Name == name; });
}

void FsmParameterPack::Swap(int i, int j) {
  if (i < 0 || i == j || !Inside(i, m_Parameters.size()) || !Inside(j, m_Parameters.size())) return;
  std::swap(m_Parameters[static_cast<std::size_t>(i)], m_Parameters[static_cast<std::size_t>(j)]);
}

void FsmParameterPack::RemoveParameter(int index) {
  if (!Inside(index, m_Parameters.size())) return;
  // Later parameters move down by one, so indices kept by a caller beyond this one no longer fit.
  m_Parameters.erase(m_Parameters.begin() + index);
}

void FsmParameterPack::ReadFields(const engine::AssetReader& reader) {
  DataAsset::ReadFields(reader);
  ReadParameters(reader, "m_Parameters", m_Parameters);
}

}  // namespace vemlo
