/*
 * Joins name and value pairs into one request body, passing both halves through Escape so that a
 * "&" or "=" inside the data cannot be taken for a separator.
 */
#include "engine/web/WebForm.h"

namespace engine {

void WebForm::AddField(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

std::string WebForm::Encoded() const {
  std::string body;
  for (const auto& [name, value] : fields_) {
    // Each field adds at least its "=", so the body is non-empty after the first one, even when
    // that has an empty name.
    if (!body.empty()) body += '&';
    body += Escape(name);
    body += '=';
    body += Escape(value);
  }
  return body;
}

std::vector<WebForm::Header> WebForm::Headers() const { return {{"Content-Type", "application/x-www-form-urlencoded"}}; }

std::string WebForm::Escape(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                            byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits come first: "/" is 0x2F, which gives digits 2 and 15, so "%2F".
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

}  // namespace engine
