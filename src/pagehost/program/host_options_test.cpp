#include "pagehost/program/host_options.h"

#include <gtest/gtest.h>

namespace murmex::pagehost {
namespace {

TEST(HostOptions, ReadsEachUsageAndRefusesAnythingElse) {
  using Args = std::vector<std::string>;
  const Args refused[] = {
      {},
      {"--pages"},
      {"--pages", "p", "--program", "d"},
      {"--window", "main"},
      {"--pages", "p", "--desk", "hello"},
      {"--pages", "p", "--dictation"},
      {"--pages", "p", "--microphone"},
      {"--pages", "p", "--default-model", "100"},
      {"--program", "d", "--default-model", "1"},
      {"--program", "d", "--default-model", "12kB"},
      {"--program", "d", "--connect", "example.com"},
      {"--program", "d", "--connect", "=8080"},
      {"--program", "d", "--connect", "example.com=0"},
      {"--program", "d", "--connect", "example.com=65536"},
      {"--program", "d", "--connect", "example.com=80x"},
      {"--program", "d", "--verbose"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_FALSE(parse_host_options(args).has_value());
  }

  const auto pages = parse_host_options(Args{"--pages", "p", "--window", "recording_overlay"});
  ASSERT_TRUE(pages.has_value());
  EXPECT_EQ(pages->host.pages, "p");
  EXPECT_FALSE(pages->program_data.has_value());
  EXPECT_EQ(pages->labels, (std::vector<std::string>{"main", "recording_overlay"}));

  const auto program = parse_host_options(Args{"--program", "d", "--dictation", "--default-model", "4096", "--trust",
                                               "ca.pem", "--connect", "updates.example.com=8443", "--connect",
                                               "hub.example.com=1", "--updater-key", "KEY", "--desk", "hello world"});
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->program_data, std::filesystem::path("d"));
  EXPECT_TRUE(program->dictation);
  EXPECT_EQ(program->default_model_bytes, 4096u);
  EXPECT_EQ(program->network.ca_file, std::filesystem::path("ca.pem"));
  EXPECT_EQ(program->network.loopback_ports.at("updates.example.com"), 8443);
  EXPECT_EQ(program->network.loopback_ports.at("hub.example.com"), 1);
  EXPECT_EQ(program->updater_key, "KEY");
  EXPECT_EQ(program->desk_spoken, "hello world");
  EXPECT_EQ(program->labels, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace murmex::pagehost
