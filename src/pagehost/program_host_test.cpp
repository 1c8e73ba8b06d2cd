// The page host in front of a whole program: the program's own pages with
// their policy, and calls handed to the program's handler, which may answer
// from another thread or not at all.
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "bridge/event_fanout.h"
#include "bridge/reply.h"
#include "common/thread.h"
#include "pagehost/page_host.h"
#include "platform/page_navigation.h"

namespace murmex::pagehost {
namespace {

constexpr const char* kPolicy = "default-src 'self'; script-src 'self' 'sha256-abc='";

struct ProgramHost {
  ProgramHost() {
    PageHostOptions options;
    options.assets = [](std::string_view path) -> std::optional<platform::WebAsset> {
      if (path != "/" && path != "/index.html") return std::nullopt;
      return platform::WebAsset{"<!doctype html><div id=\"root\"></div>", "text/html", false, kPolicy};
    };
    options.calls = [this](platform::PageCallRequest request, platform::PageReply reply) {
      std::lock_guard lock(mutex);
      seen.push_back(request);
      if (request.command == "forget") return;  // the reply goes unanswered
      // The program answers from its own thread.
      auto answering = spawn_named("test-program-reply", [request, reply] {
        if (request.command == "refuse") reply(false, R"("Command refuse not allowed by ACL")");
        else reply(true, request.body);
      });
      ASSERT_TRUE(answering.ok());
      replies.push_back(std::move(answering).value());
    };
    host = std::move(PageHost::start(windows, std::move(options))).value();
  }
  ~ProgramHost() {
    host->stop();
    for (auto& thread : replies) (void)thread.join();
  }

  httplib::Result call(std::string command, std::string_view label, std::string body) const {
    httplib::Client client("127.0.0.1", host->port());
    client.set_read_timeout(10, 0);
    return client.Post("/ipc/invoke",
                       {{"Murmex-Command", std::move(command)},
                        {"Murmex-Token", host->token()},
                        {"Origin", host->origin()},
                        {"Murmex-Window", host->window_key(label)}},
                       body, "application/json");
  }

  std::shared_ptr<bridge::EventFanout> windows = std::make_shared<bridge::EventFanout>();
  std::mutex mutex;
  std::vector<platform::PageCallRequest> seen;
  std::vector<Thread> replies;
  std::unique_ptr<PageHost> host;
};

TEST(ProgramPageHost, ServesTheProgramsPagesWithTheirPolicy) {
  ProgramHost h;
  httplib::Client client("127.0.0.1", h.host->port());
  auto page = client.Get("/?token=" + h.host->token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), kPolicy);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->body, "<!doctype html><div id=\"root\"></div>");
  auto missing = client.Get("/nothing.js?token=" + h.host->token());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto unauthorised = client.Get("/");
  ASSERT_TRUE(unauthorised);
  EXPECT_EQ(unauthorised->status, 403);
}

TEST(ProgramPageHost, HandsCallsToTheProgramUnderTheWindowOfTheirKey) {
  ProgramHost h;
  struct Case {
    std::string command;
    std::string label;
    std::string kind;
    std::string reply;
  };
  const Case cases[] = {
      {"echo", "review_overlay", "ok", R"({"text":"h\u00e9"})"},
      {"refuse", "recording_overlay", "error", R"("Command refuse not allowed by ACL")"},
      {"forget", "main", "error", [] {
         std::string text = "\"" + bridge::dropped_reply_text("forget") + "\"";
         return text;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto res = h.call(c.command, c.label, R"({"text":"h\u00e9"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Murmex-Reply"), c.kind);
    EXPECT_EQ(res->body, c.reply);
  }
  std::lock_guard lock(h.mutex);
  ASSERT_EQ(h.seen.size(), 3u);
  EXPECT_EQ(h.seen[0].window, "review_overlay");
  EXPECT_EQ(h.seen[0].body, R"({"text":"h\u00e9"})");
  EXPECT_FALSE(h.seen[0].raw_body);
  EXPECT_EQ(h.seen[1].window, "recording_overlay");
  // Only calls from the host's own origin get this far: the program takes
  // them for its own pages, which the host serves.
  for (const auto& seen : h.seen) EXPECT_TRUE(platform::is_own_page_address(seen.origin_url)) << seen.origin_url;
}

}  // namespace
}  // namespace murmex::pagehost
