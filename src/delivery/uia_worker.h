// The accessibility worker: every call into the accessibility tree runs on
// one background thread, "murmex-uia", because such calls cross into the
// target application and block for as long as it hangs. A caller waits at
// most 1.5 seconds; a worker that does not answer in time is abandoned (it
// ends once its stuck call returns) and the next call starts a fresh one.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/clock.h"
#include "common/expected.h"
#include "common/poison_mutex.h"
#include "delivery/placeholder_selection.h"
#include "platform/ui_automation.h"

namespace murmex::delivery {

struct UiaRequest {
  enum class Kind { Jump = 0, FirstOfInsert = 1, FirstInDocument = 2, CountInDocument = 3 };
  Kind kind = Kind::CountInDocument;
  bool backward = false;   // Jump
  std::size_t fields = 0;  // FirstOfInsert
  // FirstInDocument and CountInDocument: when not empty, only markers whose
  // text is one of these count.
  std::vector<std::u32string> only;
  static UiaRequest jump(bool backward) { return {Kind::Jump, backward, 0, {}}; }
  static UiaRequest first_of_insert(std::size_t fields) { return {Kind::FirstOfInsert, false, fields, {}}; }
  static UiaRequest first_in_document(std::vector<std::u32string> only = {}) {
    return {Kind::FirstInDocument, false, 0, std::move(only)};
  }
  static UiaRequest count_in_document(std::vector<std::u32string> only = {}) {
    return {Kind::CountInDocument, false, 0, std::move(only)};
  }
};

struct UiaReply {
  enum class Kind { Outcome, Count };
  Kind kind = Kind::Outcome;
  delivery::Outcome outcome;
  std::size_t count = 0;
  static UiaReply of(delivery::Outcome o) { return {Kind::Outcome, o, 0}; }
  static UiaReply of_count(std::size_t n) { return {Kind::Count, {}, n}; }
  bool operator==(const UiaReply&) const = default;
};

struct UiaError {
  enum class Kind { Unsupported, Timeout, Failed };
  Kind kind = Kind::Unsupported;
  std::string text;  // Failed
  bool operator==(const UiaError&) const = default;
};

using UiaResult = Expected<UiaReply, UiaError>;

// As log records show them: Outcome(NoField), Count(3), Timeout, Failed("...").
std::string describe(const UiaReply& reply);
std::string describe(const UiaError& error);

inline constexpr Clock::Duration kUiaCallLimit = std::chrono::milliseconds(1500);
inline constexpr std::uint32_t kUiaProviderTimeoutMs = 1000;
// Workers alive at once, the serving one and abandoned ones still stuck in a
// call. An application that hangs its provider for good would otherwise cost
// one more stuck thread with every field command.
inline constexpr std::size_t kMaxUiaWorkers = 4;

// Answers one request on the worker's own session (the worker's job, usable
// on its own in tests).
UiaResult answer_uia_request(platform::UiaSession& session, const UiaRequest& request);

class UiaWorker {
 public:
  UiaWorker(std::shared_ptr<platform::UiAutomation> automation, std::shared_ptr<Clock> clock);
  UiaWorker(const UiaWorker&) = delete;
  UiaWorker& operator=(const UiaWorker&) = delete;

  // From any thread: starts the worker when needed, sends the request and
  // waits for the answer at most kUiaCallLimit on the clock.
  UiaResult call(const UiaRequest& request);

  struct Message {
    UiaRequest request;
    ReplySender<UiaResult> reply;
  };
  // Worker threads not yet ended, abandoned ones included.
  struct Census {
    std::mutex mutex;
    std::size_t live = 0;
  };

 private:
  void abandon();
  std::shared_ptr<platform::UiAutomation> automation_;
  std::shared_ptr<Clock> clock_;
  PoisonMutex slot_mutex_;
  std::optional<Sender<Message>> slot_;
  std::shared_ptr<Census> census_ = std::make_shared<Census>();
};

// The body of "murmex-uia": serves requests until its channel is closed.
void uia_worker_main(platform::UiAutomation& automation, Receiver<UiaWorker::Message> requests);

}  // namespace murmex::delivery
