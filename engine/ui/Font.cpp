#include "engine/ui/Font.h"

#include "engine/Errors.h"

namespace engine {

std::shared_ptr<Font> Font::BuiltIn(std::string_view name) {
  if (name != kBuiltInName) throw ArgumentError("There is no built-in font named " + std::string(name) + ".");
  static const auto font = std::make_shared<Font>(std::string(kBuiltInName));
  return font;
}

}  // namespace engine
