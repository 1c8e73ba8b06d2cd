#include "platform/page_navigation.h"

#include "common/ascii.h"

namespace murmex::platform {

namespace {

// The scheme of an absolute address in lower case; empty when there is none.
std::string scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii::is_alpha(address[0])) return {};
  for (char c : address.substr(0, colon))
    if (!ascii::is_alnum(c) && c != '+' && c != '-' && c != '.') return {};
  return ascii::to_lower(address.substr(0, colon));
}

// Addresses the system's browser (or mail or telephone program) opens for a link.
bool opens_in_browser(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace

bool is_own_page_address(std::string_view address) {
  if (!address.starts_with(kOwnPageOrigin)) return false;
  const auto rest = address.substr(kOwnPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string own_page_address(std::string_view path) {
  std::string address(kOwnPageOrigin);
  if (!path.starts_with('/')) address += '/';
  address += path;
  return address;
}

NavigationDecision decide_navigation(const NavigationRequest& request) {
  if (is_own_page_address(request.address)) return request.new_window ? NavigationDecision::Refuse : NavigationDecision::Show;
  // A click on a link, or a window the user's click opens from a script;
  // never a form's target, which the browser would get without its data.
  const bool followed = request.user_gesture && (request.cause == NavigationCause::LinkClicked ||
                                                 (request.new_window && request.cause == NavigationCause::Other));
  if (followed && opens_in_browser(scheme_of(request.address))) return NavigationDecision::OpenInBrowser;
  return NavigationDecision::Refuse;
}

std::string address_for_log(std::string_view address) {
  const std::string scheme = scheme_of(address);
  if (scheme.empty()) return "(not an address)";
  std::string_view rest = address.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return scheme + ":";
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // A user name or password written before the host stays out.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return scheme + "://" + std::string(rest);
}

}  // namespace murmex::platform
