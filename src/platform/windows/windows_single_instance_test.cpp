#include "platform/windows/windows_single_instance.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "platform/launch_hand_over.h"
#include "platform/windows/testing/queued_main_thread.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// "first", "handed over" or the error's text, so a failure shows why.
std::string pipe_claim_outcome(const Result<bool>& claimed) {
  if (!claimed) return claimed.error();
  return *claimed ? "first" : "handed over";
}

struct HandedLaunch {
  std::vector<std::string> args;
  fs::path working_dir;
};

// The main thread, played by the test: posted work waits until it runs it.
// A launch is posted before it is answered, so a second claim's return
// means its work is queued.
using PipeMainThread = test_support::QueuedMainThread;

class WindowsSingleInstanceTest : public ::testing::Test {
 protected:
  // A name of its own per test: test programs run side by side.
  std::string identifier() const {
    return "com.example.pipe." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::unique_ptr<PipeSingleInstance> instance(IdentityLookup identity_of = process_identity, PipeLimits limits = {}) {
    return std::make_unique<PipeSingleInstance>(identifier(), main_.poster(), limits, std::move(identity_of));
  }
  SingleInstance::SecondLaunch recorder() {
    return [this](std::vector<std::string> args, fs::path dir) { received_.push_back({std::move(args), dir}); };
  }
  static ProcessIdentity own() { return *process_identity(::GetCurrentProcessId()); }
  std::wstring pipe_name() const { return *instance_pipe_name(identifier(), own()); }
  // A client of our own, connected and saying nothing yet.
  Handle connect_raw() const {
    while (true) {
      Handle pipe(
          ::CreateFileW(pipe_name().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      // Busy until the listener has put out the pipe's next instance.
      if (!pipe && ::GetLastError() == ERROR_PIPE_BUSY && ::WaitNamedPipeW(pipe_name().c_str(), 20'000)) continue;
      EXPECT_TRUE(pipe) << system_error_text(::GetLastError());
      return pipe;
    }
  }
  // Connects and sends `bytes`; whether the instance answered that it took them.
  bool send_raw(std::string_view bytes) const {
    Handle pipe = connect_raw();
    DWORD moved = 0;
    ::WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &moved, nullptr);
    char answer = 0;
    // A dropped connection ends this read: the instance lets its end go.
    return ::ReadFile(pipe.get(), &answer, 1, &moved, nullptr) && moved == 1;
  }

  PipeMainThread main_;
  std::vector<HandedLaunch> received_;
};

TEST_F(WindowsSingleInstanceTest, SecondLaunchHandsItsCommandLineAndFolderToTheFirstOnTheMainThread) {
  const ProcessIdentity me = own();
  EXPECT_TRUE(me.user_sid.starts_with(L"S-1-")) << from_wide(me.user_sid);
  EXPECT_EQ(pipe_name(),
            L"\\\\.\\pipe\\" + to_wide(identifier()) + L"-" + me.user_sid + L"-" + std::to_wstring(me.session));
  EXPECT_FALSE(instance_pipe_name("a\\b", me).ok());

  auto first = instance(process_identity, PipeLimits{.max_connections = 2});
  ASSERT_EQ(pipe_claim_outcome(first->claim({"C:\\Murmex\\murmex.exe"}, "C:\\", recorder())), "first");
  const std::vector<std::string> args{"C:\\Murmex\\murmex.exe", "--toggle-transcription", "",
                                      "mit Leerzeichen \xC3\xA4", "murmex://open?x=\xE6\x96\x87"};
  const fs::path folder = L"C:\\Users\\u\\some folder\\\u00f6\u6587";
  auto second = instance();
  EXPECT_EQ(pipe_claim_outcome(second->claim(args, folder, [](auto, auto) { ADD_FAILURE(); })), "handed over");
  EXPECT_TRUE(received_.empty()) << "nothing runs until the main thread takes its posted work";
  EXPECT_EQ(main_.run_posted(), 1u);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, args);
  EXPECT_EQ(received_[0].working_dir, folder);

  // Connections that say nothing, more than the listener keeps, do not
  // hold up a real launch.
  std::vector<Handle> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(connect_raw());
  EXPECT_EQ(pipe_claim_outcome(instance(process_identity)->claim({"murmex.exe", "--cancel"}, "C:\\", {})),
            "handed over");
  main_.run_posted();
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[1].args.back(), "--cancel");

  // The name goes with the process that held it: an ended instance leaves
  // nothing in the next one's way.
  first.reset();
  idle.clear();
  EXPECT_EQ(pipe_claim_outcome(instance()->claim({"murmex.exe"}, "C:\\", recorder())), "first");
}

// A restart lets go of the claim so the instance it starts becomes the
// running one; a restart that failed takes it back, unless a launch took it.
TEST_F(WindowsSingleInstanceTest, AReleasedClaimGoesToTheNextLaunchOrComesBack) {
  {
    auto old = instance();
    ASSERT_EQ(pipe_claim_outcome(old->claim({"murmex.exe"}, "C:\\", [](auto, auto) { ADD_FAILURE(); })), "first");
    old->release();
    auto restarted = instance();
    EXPECT_EQ(pipe_claim_outcome(restarted->claim({"murmex.exe"}, "C:\\", recorder())), "first");
    EXPECT_EQ(pipe_claim_outcome(old->resume()), "handed over") << "the new instance keeps the claim";
    old.reset();
    EXPECT_EQ(pipe_claim_outcome(instance()->claim({"murmex.exe", "--after"}, "C:\\", {})), "handed over")
        << "the old instance's end leaves the new one answering";
    main_.run_posted();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].args.back(), "--after");
  }
  received_.clear();
  {
    auto old = instance();
    ASSERT_EQ(pipe_claim_outcome(old->claim({"murmex.exe"}, "C:\\", recorder())), "first");
    old->release();
    EXPECT_EQ(pipe_claim_outcome(old->resume()), "first");
    EXPECT_EQ(pipe_claim_outcome(old->resume()), "first") << "nothing to take back twice";
    EXPECT_EQ(pipe_claim_outcome(instance()->claim({"murmex.exe", "--toggle-transcription"}, "C:\\", {})),
              "handed over");
    main_.run_posted();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].args, (std::vector<std::string>{"murmex.exe", "--toggle-transcription"}));
  }
}

// A pipe of the name that nobody serves (an instance hung before it
// listened, or anyone who took the name first) is not waited on for ever,
// and one whose server runs as someone else is handed nothing.
TEST_F(WindowsSingleInstanceTest, APipeNobodyServesOrAStrangerServesTakesNoLaunch) {
  Handle stale(::CreateNamedPipeW(pipe_name().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(stale) << system_error_text(::GetLastError());
  auto claimed = instance(process_identity, PipeLimits{.answer_time = 300ms})->claim({"murmex.exe"}, "C:\\", {});
  EXPECT_EQ(pipe_claim_outcome(claimed), "the running instance did not take the launch");
  stale.reset();

  auto first = instance();
  ASSERT_EQ(pipe_claim_outcome(first->claim({"murmex.exe"}, "C:\\", recorder())), "first");
  const ProcessIdentity me = own();
  const struct {
    const char* name;
    ProcessIdentity server;
    const char* reason;
  } strangers[] = {
      {"another user", {L"S-1-5-21-1-2-3-1001", me.session}, "it runs as another user (S-1-5-21-1-2-3-1001)"},
      {"another session", {me.user_sid, me.session + 1}, "it runs in another session"},
  };
  for (const auto& c : strangers) {
    SCOPED_TRACE(c.name);
    auto seen_as = [&](unsigned long) -> Result<ProcessIdentity> { return c.server; };
    auto refused = instance(seen_as)->claim({"murmex.exe", "--secret"}, "C:\\", {});
    ASSERT_FALSE(refused.ok()) << pipe_claim_outcome(refused);
    EXPECT_TRUE(refused.error().starts_with(
        std::string("the instance pipe is held by a process that may not take launches: ") + c.reason))
        << refused.error();
  }
  EXPECT_EQ(main_.run_posted(), 0u);
  EXPECT_TRUE(received_.empty());
}

// The running instance drops a launch from another user or session unread,
// and a message that is no launch, and goes on listening.
TEST_F(WindowsSingleInstanceTest, ForeignPeersAndBrokenMessagesAreDroppedAndTheListenerGoesOn) {
  const ProcessIdentity me = own();
  ProcessIdentity peer = me;
  std::mutex peer_mutex;
  auto first = instance([&](unsigned long) -> Result<ProcessIdentity> {
    std::lock_guard lock(peer_mutex);
    return peer;
  });
  ASSERT_EQ(pipe_claim_outcome(first->claim({"murmex.exe"}, "C:\\", recorder())), "first");
  log::ScopedCapture logs(log::Level::Warn);

  const struct {
    const char* name;
    ProcessIdentity identity;
    const char* logged;
  } foreign[] = {
      {"another session", {me.user_sid, me.session + 1}, "it runs in another session"},
      {"another user", {L"S-1-5-21-9-9-9-1001", me.session}, "it runs as another user (S-1-5-21-9-9-9-1001)"},
  };
  for (const auto& c : foreign) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(peer_mutex);
      peer = c.identity;
    }
    logs->clear();
    EXPECT_FALSE(instance()->claim({"murmex.exe", "--cancel"}, "C:\\", {}).ok());
    auto refused = logs->starting_with("Refused a second launch from process " +
                                       std::to_string(::GetCurrentProcessId()) + ": " + c.logged);
    EXPECT_EQ(refused.size(), 1u) << (logs->records().empty() ? "" : logs->records().front().message);
  }
  {
    std::lock_guard lock(peer_mutex);
    peer = me;
  }

  const std::string valid = encode_hand_over({"murmex.exe", "x"}, "C:\\");
  std::string overlong_count = valid;
  overlong_count[8] = '\x7F';  // claims far more arguments than the payload holds
  const struct {
    const char* name;
    std::string bytes;
  } broken[] = {
      {"wrong magic", "XXXX" + valid.substr(4)},
      {"argument count beyond the payload", overlong_count},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    logs->clear();
    EXPECT_FALSE(send_raw(c.bytes));
    EXPECT_EQ(logs->starting_with("Dropped a second launch").size(), 1u);
  }
  EXPECT_EQ(main_.run_posted(), 0u);
  EXPECT_TRUE(send_raw(valid));
  main_.run_posted();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"murmex.exe", "x"}));
}

}  // namespace
}  // namespace murmex::platform::windows
