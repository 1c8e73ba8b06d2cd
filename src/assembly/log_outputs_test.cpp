// The log file's size rule.
#include "assembly/log_outputs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/testing/test_files.h"

namespace murmex::assembly {
namespace {

TEST(LogFile, StartsAfreshAtTheLimitAndBeforeAWriteThatWouldPassIt) {
  murmex::test_support::ScratchDir scratch("murmex-logfile");
  struct Case {
    std::size_t existing;
    std::vector<std::size_t> writes;
    std::size_t final_size;
    bool kept_old;  // the bytes there at start are still at the front
  };
  const Case cases[] = {
      {500'000, {}, 0, false},
      {500'001, {10}, 10, false},
      {499'999, {}, 499'999, true},
      {499'999, {1}, 500'000, true},
      {499'999, {1, 1}, 1, false},
      {499'999, {2}, 2, false},
      {0, {600'000, 1}, 1, false},  // a record larger than the limit still goes to an empty file
  };
  for (const auto& c : cases) {
    const auto path = scratch / "murmex.log";
    { std::ofstream(path, std::ios::binary) << std::string(c.existing, 'o'); }
    auto file = LogFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error();
    for (std::size_t n : c.writes) ASSERT_TRUE((*file)->append(std::string(n, 'n')).ok());
    const std::string bytes = test_support::read_file(path);
    EXPECT_EQ(bytes.size(), c.final_size) << c.existing;
    EXPECT_EQ((*file)->size(), c.final_size);
    EXPECT_EQ(!bytes.empty() && bytes.front() == 'o', c.kept_old) << c.existing;
  }
}

}  // namespace
}  // namespace murmex::assembly
