#pragma once
// Type names as the engine prints them: namespace-qualified and readable ("vemlo::AsyncTask").

#include <string>
#include <typeinfo>

namespace engine {

[[nodiscard]] std::string TypeNameOf(const std::type_info& type);

}  // namespace engine
