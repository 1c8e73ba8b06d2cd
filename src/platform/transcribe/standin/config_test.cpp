#include "platform/transcribe/standin/config.h"

#include <gtest/gtest.h>

namespace transcribe_standin {
namespace {

TEST(StandinConfig, ReadsVersionDevicesAndLogLines) {
  const Config config = parse_config(
      "# the stand-in's configuration\n"
      "version = 0.1.1-rc2\n"
      "backends_status = 8\r\n"
      "device = cpu | CPU | <null> | | 1024 | 0 | 0\n"
      "device = cuda | GPU \\xff\\\\ | Card | pci:1 | 8589934592 | 42 | 7\n"
      "device_count = -1\n"
      "device_fail = 1\n"
      "log = 2 | warn\\x0a\\x0a\n"
      "log = 4 | <null>\n");
  ASSERT_EQ(config.error, "");
  EXPECT_EQ(config.version, "0.1.1-rc2");
  EXPECT_EQ(config.backends_status, 8);
  ASSERT_EQ(config.devices.size(), 2u);
  EXPECT_EQ(config.devices[0].kind, "cpu");
  EXPECT_EQ(config.devices[0].description, std::nullopt);
  EXPECT_EQ(config.devices[0].identifier, "");
  EXPECT_EQ(config.devices[1].name, "GPU \xff\\");
  EXPECT_EQ(config.devices[1].total_memory, 8589934592u);
  EXPECT_EQ(config.devices[1].other_memory, 42u);
  EXPECT_EQ(config.devices[1].device_type, 7u);
  EXPECT_EQ(config.device_count, -1);
  EXPECT_EQ(config.failing_devices, std::set<std::uint32_t>{1});
  ASSERT_EQ(config.init_logs.size(), 2u);
  EXPECT_EQ(config.init_logs[0].level, 2u);
  EXPECT_EQ(config.init_logs[0].text, "warn\n\n");
  EXPECT_EQ(config.init_logs[1].text, std::nullopt);
}

TEST(StandinConfig, NamesTheFirstMalformedLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"version 0.1.1\n", "line 1: version 0.1.1"},
      {"\nvolume = 3\n", "line 2: volume = 3"},
      {"device = cpu | CPU\n", "line 1: device = cpu | CPU"},
      {"device = cpu | CPU | d | | lots | 0 | 0\n", "line 1: device = cpu | CPU | d | | lots | 0 | 0"},
      {"backends_status = x\n", "line 1: backends_status = x"},
      {"log = loud | text\n", "line 1: log = loud | text"},
      {"version = bad\\q\n", "line 1: version = bad\\q"},
      {"version = cut\\x4\n", "line 1: version = cut\\x4"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_config(c.text).error, c.error) << c.text;
}

TEST(StandinConfig, WithoutAFileThereIsOneCpuAndTheBindingVersion) {
  const Config config = default_config();
  EXPECT_EQ(config.version, "0.1.1");
  ASSERT_EQ(config.devices.size(), 1u);
  EXPECT_EQ(config.devices[0].kind, "cpu");
}

}  // namespace
}  // namespace transcribe_standin
