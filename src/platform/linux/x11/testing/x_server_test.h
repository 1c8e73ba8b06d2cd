// A test fixture with a private Xvfb for its suite, started before the first
// test and stopped after the last; every test skips with "skipped: no X
// server" where Xvfb is not installed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/linux/x11/testing/x_test_client.h"

namespace murmex::test_support {

class XServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = suite_x_server(slot_, why_, skip_); }
  static void TearDownTestSuite() {
    server_ = nullptr;
    slot_.reset();
  }
  void SetUp() override {
    if (skip_) GTEST_SKIP() << why_;
    ASSERT_NE(server_, nullptr) << why_;
    auto client = XTestClient::open(display());
    ASSERT_TRUE(client.ok()) << client.error();
    user_ = std::move(client).value();
  }
  static const std::string& display() { return server_->display(); }
  XTestClient& user() { return *user_; }

 private:
  static inline std::unique_ptr<XvfbServer> slot_;
  static inline XvfbServer* server_ = nullptr;
  static inline std::string why_;
  static inline bool skip_ = false;
  std::unique_ptr<XTestClient> user_;
};

}  // namespace murmex::test_support
