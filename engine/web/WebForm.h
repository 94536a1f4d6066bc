#pragma once
// A form sent as the body of a POST request, URL-encoded: "name=value&name=value", each name and
// value percent-encoded (letters, digits and "-._~" stay, a space becomes "+"), with the header that
// names the encoding.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class WebForm {
 public:
  using Header = std::pair<std::string, std::string>;

  // Fields are sent in the order added; a name may repeat.
  void AddField(std::string name, std::string value);

  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& Fields() const noexcept { return fields_; }
  // The request body.
  [[nodiscard]] std::string Encoded() const;
  // The headers a request of this form carries: "Content-Type" = "application/x-www-form-urlencoded".
  [[nodiscard]] std::vector<Header> Headers() const;

  // One name or value in the form's encoding.
  [[nodiscard]] static std::string Escape(std::string_view text);

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace engine
