#include "platform/crash_containment.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/thread.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform {
namespace {

using ::testing::HasSubstr;

// The crashing library the build puts beside the test program.
class CrashLibrary {
 public:
  CrashLibrary() {
    wchar_t exe[MAX_PATH];
    std::wstring path(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"crash_library.dll";
    module_ = LoadLibraryW(path.c_str());
  }
  ~CrashLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  bool loaded() const { return module_ != nullptr; }
  template <typename Fn>
  Fn* get(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_ = nullptr;
};

class WindowsCrashContainment : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library_.loaded()) << windows::system_error_text(GetLastError()); }
  CrashLibrary library_;
};

// Each kind of crash stops at the call, nothing after it inside the call
// runs, and the error names the fault where one can tell it.
TEST_F(WindowsCrashContainment, EachCrashOfTheLibraryBecomesItsText) {
  auto* read_null = library_.get<int(int)>("fixture_read_through_null");
  auto* write_null = library_.get<void(int)>("fixture_write_through_null");
  auto* divide = library_.get<int(int, int)>("fixture_divide");
  auto* throws = library_.get<void(const char*)>("fixture_throw");
  ASSERT_TRUE(read_null && write_null && divide && throws);

  struct Case {
    const char* name;
    std::function<void()> crash;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"read", [&] { (void)read_null(4); }, {"access violation reading address 0x10", "crash_library.dll+0x"}},
      {"write", [&] { write_null(7); }, {"access violation writing address 0x0 ", "exception 0xc0000005"}},
      {"divide", [&] { (void)divide(7, 0); }, {"integer division by zero", "exception 0xc0000094"}},
      {"throw", [&] { throws("model tensor missing: encoder.conv1"); }, {"model tensor missing: encoder.conv1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool after = false;
    auto crash = run_contained([&] {
      c.crash();
      after = true;
    });
    ASSERT_FALSE(crash);
    for (const auto& text : c.texts) EXPECT_THAT(crash.error(), HasSubstr(text));
    EXPECT_FALSE(after);
  }
}

// The thread that crashed goes on as before: its next contained calls crash
// and return as they should, and code outside a contained call runs normally.
// Another thread's calls are contained on their own.
TEST_F(WindowsCrashContainment, TheCrashedThreadGoesOn) {
  auto* read_null = library_.get<int(int)>("fixture_read_through_null");
  auto* divide = library_.get<int(int, int)>("fixture_divide");
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(run_contained([&] { (void)read_null(0); }));
    int quotient = 0;
    EXPECT_TRUE(run_contained([&] { quotient = divide(42, 6); }));
    EXPECT_EQ(quotient, 7);
  }
  std::string other_thread_error;
  auto worker = spawn_named("crasher", [&] {
    auto crash = run_contained([&] { (void)divide(1, 0); });
    other_thread_error = crash ? "" : crash.error();
  });
  ASSERT_TRUE(worker);
  ASSERT_TRUE(worker->join());
  EXPECT_THAT(other_thread_error, HasSubstr("integer division by zero"));
  EXPECT_EQ(divide(9, 3), 3);
}

// A contained call inside another contains its own crash; the outer call
// carries on. A crash in the program's own callback, run by the library,
// is the library call's crash.
TEST_F(WindowsCrashContainment, NestedCallsAndCallbacksContainTheirOwnCrash) {
  auto* read_null = library_.get<int(int)>("fixture_read_through_null");
  auto* call_back = library_.get<int(int (*)(int), int)>("fixture_call_back");

  std::string inner_error;
  bool outer_went_on = false;
  auto outer = run_contained([&] {
    auto inner = run_contained([&] { (void)read_null(0); });
    inner_error = inner ? "" : inner.error();
    outer_went_on = true;
  });
  EXPECT_TRUE(outer);
  EXPECT_TRUE(outer_went_on);
  EXPECT_THAT(inner_error, HasSubstr("access violation"));

  static int (*const crashing_callback)(int) = [](int offset) {
    volatile int* nowhere = nullptr;
    return nowhere[offset];
  };
  int result = 0;
  auto crashed = run_contained([&] { result = call_back(crashing_callback, 2); });
  ASSERT_FALSE(crashed);
  EXPECT_THAT(crashed.error(), HasSubstr("reading address 0x8"));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(call_back([](int x) { return x * 2; }, 20), 41);
}

}  // namespace
}  // namespace murmex::platform
