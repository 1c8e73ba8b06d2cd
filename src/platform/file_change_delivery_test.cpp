#include "platform/file_change_delivery.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"

namespace murmex::platform {
namespace {

FileChange created(const char* path) { return FileChange{FileChangeKind::Create, false, {path}}; }

struct CallsHeard {
  std::vector<std::string> calls;
  FileChangeHandler as(std::string who, bool throws = false) {
    return [this, who, throws](const FileChange& change) {
      calls.push_back(who + " " + change.paths.front().string());
      if (throws) throw std::runtime_error("no room for it");
    };
  }
};

TEST(FileChangeDelivery, CallsInOrderPassingOverEndedWatchesAndKeepingWhatAHandlerThrows) {
  log::ScopedCapture capture;
  CallsHeard heard;
  auto a = std::make_shared<WatchedHandler>(std::vector<std::filesystem::path>{"a"}, heard.as("a"));
  auto b = std::make_shared<WatchedHandler>(std::vector<std::filesystem::path>{"b"}, heard.as("b", true));
  auto gone = std::make_shared<WatchedHandler>(std::vector<std::filesystem::path>{"c"}, heard.as("c"));
  FileChangeDelivery delivery;
  delivery.end(*gone);  // from a thread that delivers nothing: nothing to wait for

  delivery.deliver({{a, created("1")}, {b, created("2")}, {gone, created("3")}, {a, created("4")}, {b, created("5")}});
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"a 1", "b 2", "a 4", "b 5"}));
  EXPECT_EQ(capture->count("A file watch's handler failed: no room for it"), 2u);
}

// A handler that drops watches, its own among them, on the delivering
// thread: it must not wait for the call it is in (that would never end), and
// no later change of the batch reaches a dropped watch.
TEST(FileChangeDelivery, AHandlerEndsWatchesWithoutWaitingForItself) {
  FileChangeDelivery delivery;
  delivery.deliver_on_this_thread();
  CallsHeard heard;
  auto other = std::make_shared<WatchedHandler>(std::vector<std::filesystem::path>{"b"}, heard.as("b"));
  std::shared_ptr<WatchedHandler> self;
  self = std::make_shared<WatchedHandler>(std::vector<std::filesystem::path>{"a"}, [&](const FileChange& change) {
    heard.calls.push_back("a " + change.paths.front().string());
    delivery.end(*self);
    delivery.end(*other);
  });
  delivery.deliver({{self, created("1")}, {self, created("2")}, {other, created("3")}});
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"a 1"}));
}

}  // namespace
}  // namespace murmex::platform
