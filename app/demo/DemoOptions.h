#pragma once
// The arguments of one demo: options with a value ("--every 10") and flags ("--on-master"). Anything
// the demo does not know, or an option without its value, is a DemoOptionsError that says which.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vemlo::demo {

class DemoOptionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DemoOptions {
 public:
  // `valued` are the options that take a value, `flags` those that do not.
  DemoOptions(const std::vector<std::string>& args, const std::set<std::string>& valued, const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (flags.contains(arg)) {
        flags_.insert(arg);
      } else if (valued.contains(arg)) {
        if (i + 1 >= args.size()) throw DemoOptionsError(arg + " needs a value");
        values_[arg] = args[++i];
      } else {
        throw DemoOptionsError("unknown argument '" + arg + "'");
      }
    }
  }

  [[nodiscard]] bool Has(const std::string& flag) const { return flags_.contains(flag); }
  [[nodiscard]] std::optional<std::string> Value(const std::string& option) const {
    const auto it = values_.find(option);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // A whole number of at least `minimum`; the fallback when the option is absent.
  [[nodiscard]] int Number(const std::string& option, int fallback, int minimum) const {
    const auto text = Value(option);
    if (!text) return fallback;
    std::size_t used = 0;
    int number = 0;
    try {
      number = std::stoi(*text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != text->size() || number < minimum)
      throw DemoOptionsError(option + " needs a whole number of at least " + std::to_string(minimum) + ", not '" + *text + "'");
    return number;
  }

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

}  // namespace vemlo::demo
