#include "common/ascii.h"
#include "common/url.h"
#include "platform/desktop_shell.h"

namespace murmex::platform {

Result<std::string> checked_url_scheme(std::string_view scheme) {
  bool valid = !scheme.empty() && ascii::is_alpha(scheme.front());
  for (char c : scheme) valid = valid && (ascii::is_alnum(c) || c == '+' || c == '-' || c == '.');
  if (!valid) return make_error("`{}` is not a URL scheme", scheme);
  return ascii::to_lower(scheme);
}

std::vector<std::string> links_among(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto parsed = url::parse(args[i]);
    if (!parsed) continue;
    for (const auto& scheme : schemes) {
      if (ascii::to_lower(scheme) == parsed->scheme) {
        links.push_back(args[i]);
        break;
      }
    }
  }
  return links;
}

}  // namespace murmex::platform
