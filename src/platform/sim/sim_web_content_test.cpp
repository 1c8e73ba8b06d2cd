#include "platform/sim/sim_web_content.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace murmex::platform::sim {
namespace {

TEST(SimWebContent, PlaysAPageAgainstWhatTheProgramServes) {
  SimWebContent web;
  EXPECT_FALSE(web.load("/"));
  EXPECT_FALSE(web.file("x"));
  EXPECT_FALSE(web.call("main", "ping"));

  web.serve_assets([](std::string_view path) -> std::optional<WebAsset> {
    if (path != "/") return std::nullopt;
    return WebAsset{"<html>", "text/html", false, "default-src 'self'"};
  });
  web.serve_files([](std::string_view address) -> Result<std::filesystem::path> {
    if (address.starts_with("rec/")) return std::filesystem::path("/data") / address;
    return Error{"refused"};
  });
  EXPECT_EQ(web.load("/")->content_security_policy, "default-src 'self'");
  EXPECT_FALSE(web.load("/missing"));
  EXPECT_EQ(*web.file("rec/a.wav"), "/data/rec/a.wav");
  EXPECT_EQ(web.file("/etc/passwd").error(), "refused");

  // The answer may come from another thread; the window is the one the call came from.
  std::vector<std::jthread> answering;
  web.handle_calls([&answering](PageCallRequest request, PageReply reply) {
    answering.emplace_back([request = std::move(request), reply = std::move(reply)] {
      reply(request.command == "ping", "\"" + request.window + ":" + request.body + "\"");
    });
  });
  auto answer = web.call("recording_overlay", "ping", "{\"a\":1}");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->json, "\"recording_overlay:{\"a\":1}\"");
  EXPECT_FALSE(web.call("main", "other")->ok);

  web.handle_calls([](PageCallRequest, PageReply) {});  // never answers
  EXPECT_EQ(web.call("main", "ping", "{}", std::chrono::milliseconds(20)).error(), "the call was not answered");
}

}  // namespace
}  // namespace murmex::platform::sim
