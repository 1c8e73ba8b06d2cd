// Where the program's own pages live, and what a window does when its page
// (or a drop, or a script) asks to go somewhere else. A window only ever
// shows the program's own pages; a web link the user follows goes to the
// system's browser, and every other address is refused. Every web view back
// end asks decide_navigation before it lets a load begin.
#pragma once

#include <string>
#include <string_view>

namespace murmex::platform {

// The origin of the program's own pages, in every window.
inline constexpr std::string_view kOwnPageOrigin = "murmex://localhost";

// Whether `address` is one of the program's own pages: scheme "murmex" and
// host "localhost" exactly (as a web view writes them, in lower case), with
// no user, password or port, followed by the end, a path, a query or a
// fragment. "murmex://localhost.example/", "murmex://user@localhost/" and an
// empty address are not.
bool is_own_page_address(std::string_view address);

// The address of the program's own page at `path` ("/", "/src/overlay/index.html").
std::string own_page_address(std::string_view path);

// How the navigation came about, as the web engine tells it.
enum class NavigationCause { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationRequest {
  std::string_view address;
  NavigationCause cause = NavigationCause::Other;
  bool user_gesture = false;  // the user's own click or key started it, not a script on its own
  bool new_window = false;    // it asks for a window of its own (a link's target, window.open)
};

enum class NavigationDecision {
  Show,           // load it in the window
  OpenInBrowser,  // hand the address to the system's handler; the window stays where it is
  Refuse,         // do nothing with it
};

// Own pages are shown in their window, never in a new one. A web, mail or
// telephone address goes to the system's browser when the user followed a
// link to it (a click on a link, or a new window the user's click asked
// for); every other navigation is refused: a dropped address, a form sent
// elsewhere, a script setting the location, files, other schemes.
NavigationDecision decide_navigation(const NavigationRequest& request);

// The part of `address` that may go into the log: the scheme and host
// ("https://example.com", "mailto:", "file://"), never the path, query or
// user text.
std::string address_for_log(std::string_view address);

}  // namespace murmex::platform
