#include "platform/page_navigation.h"

#include <gtest/gtest.h>

namespace murmex::platform {
namespace {

using Cause = NavigationCause;
using Decision = NavigationDecision;

TEST(PageNavigation, ShowsOwnPagesSendsFollowedWebLinksToTheBrowserAndRefusesTheRest) {
  struct Case {
    const char* address;
    Cause cause;
    bool user_gesture;
    bool new_window;
    Decision expected;
  };
  const Case cases[] = {
      // The program's own pages, however the window gets there.
      {"murmex://localhost/", Cause::Other, false, false, Decision::Show},
      {"murmex://localhost/src/overlay/index.html", Cause::LinkClicked, true, false, Decision::Show},
      {"murmex://localhost", Cause::Reload, false, false, Decision::Show},
      {"murmex://localhost?section=history#top", Cause::BackForward, false, false, Decision::Show},
      // ... but never in a window of their own.
      {"murmex://localhost/", Cause::LinkClicked, true, true, Decision::Refuse},
      // Look-alikes of the own origin.
      {"murmex://evil-host/", Cause::Other, false, false, Decision::Refuse},
      {"murmex://localhost.example/", Cause::Other, false, false, Decision::Refuse},
      {"murmex://localhost:8080/", Cause::Other, false, false, Decision::Refuse},
      {"murmex://user@localhost/", Cause::Other, false, false, Decision::Refuse},
      {"MURMEX://LOCALHOST/", Cause::Other, false, false, Decision::Refuse},
      {"murmex://import?v=1&pack=x", Cause::LinkClicked, true, false, Decision::Refuse},
      // A link the user follows to the web, mail or a telephone number.
      {"https://example.com/notes", Cause::LinkClicked, true, false, Decision::OpenInBrowser},
      {"http://127.0.0.1:8080/", Cause::LinkClicked, true, false, Decision::OpenInBrowser},
      {"HTTPS://EXAMPLE.COM/", Cause::LinkClicked, true, false, Decision::OpenInBrowser},
      {"mailto:support@example.com", Cause::LinkClicked, true, false, Decision::OpenInBrowser},
      {"tel:+15550100", Cause::LinkClicked, true, false, Decision::OpenInBrowser},
      {"https://example.com/", Cause::LinkClicked, true, true, Decision::OpenInBrowser},  // target=_blank
      {"https://example.com/", Cause::Other, true, true, Decision::OpenInBrowser},        // window.open on a click
      // The same addresses without the user behind them, or not from a link.
      {"https://example.com/", Cause::LinkClicked, false, false, Decision::Refuse},  // a script's click()
      {"https://example.com/", Cause::Other, false, false, Decision::Refuse},        // location = ...
      {"https://example.com/", Cause::Other, true, false, Decision::Refuse},         // a dropped address
      {"https://example.com/", Cause::FormSubmitted, true, false, Decision::Refuse},
      {"https://example.com/", Cause::FormSubmitted, true, true, Decision::Refuse},
      {"https://example.com/", Cause::FormResubmitted, true, false, Decision::Refuse},
      {"https://example.com/", Cause::Other, false, true, Decision::Refuse},  // a pop-up on a timer
      // Nothing else is shown or handed on, followed or not.
      {"file:///etc/passwd", Cause::LinkClicked, true, false, Decision::Refuse},
      {"file:///home/u/page.html", Cause::Other, false, false, Decision::Refuse},
      {"asset://localhost/recordings/a.wav", Cause::LinkClicked, true, false, Decision::Refuse},
      {"javascript:alert(1)", Cause::LinkClicked, true, false, Decision::Refuse},
      {"data:text/html,<p>x</p>", Cause::LinkClicked, true, false, Decision::Refuse},
      {"about:blank", Cause::Other, false, false, Decision::Refuse},
      {"ftp://example.com/", Cause::LinkClicked, true, false, Decision::Refuse},
      {"//example.com/", Cause::LinkClicked, true, false, Decision::Refuse},
      {"", Cause::Other, false, false, Decision::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(decide_navigation({c.address, c.cause, c.user_gesture, c.new_window}), c.expected)
        << "cause " << static_cast<int>(c.cause) << ", gesture " << c.user_gesture << ", new window " << c.new_window;
  }
}

TEST(PageNavigation, LogsAnAddressByItsSchemeAndHostOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@example.com:8443/notes?patient=x#f", "https://example.com:8443"},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"mailto:someone@example.com?subject=results", "mailto:"},
      {"file:///home/u/notes.txt", "file://"},
      {"murmex://localhost/src/overlay/index.html", "murmex://localhost"},
      {"not an address", "(not an address)"},
      {"", "(not an address)"},
  };
  for (const auto& [address, logged] : cases) EXPECT_EQ(address_for_log(address), logged) << address;
}

}  // namespace
}  // namespace murmex::platform
