#pragma once
// How clip events reach code: a component of the animated entity that implements IClipEventReceiver
// is offered every event by its handler's name. A ClipEventTable lets a class list its handlers once:
//
//   bool ReceiveClipEvent(std::string_view handler) override {
//     static const engine::ClipEventTable<Popup> table{{"OnAnimEnd", &Popup::OnAnimEnd}};
//     return table.Invoke(*this, handler);
//   }

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class IClipEventReceiver {
 public:
  virtual ~IClipEventReceiver() = default;
  // Runs the handler of that name; false when this component has none.
  virtual bool ReceiveClipEvent(std::string_view handler) = 0;
};

template <class T>
class ClipEventTable {
 public:
  using Handler = void (T::*)();

  ClipEventTable(std::initializer_list<std::pair<std::string_view, Handler>> entries) {
    for (const auto& [name, handler] : entries) entries_.emplace_back(std::string(name), handler);
  }

  bool Invoke(T& target, std::string_view name) const {
    for (const auto& [entry_name, handler] : entries_) {  // a handful of entries: a plain search is fastest
      if (entry_name != name) continue;
      (target.*handler)();
      return true;
    }
    return false;
  }

 private:
  std::vector<std::pair<std::string, Handler>> entries_;
};

}  // namespace engine
