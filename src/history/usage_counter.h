// The usage counts of this machine in usage.db: words dictated, dictations and
// phrases inserted per local day, and how often each phrase was inserted. One
// writer thread ("murmex-usage") owns the connection; producers post records
// and the usage queries post jobs over one unbounded channel, so no path that
// delivers text ever waits for SQLite.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/thread.h"
#include "common/civil_time.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/sqlite.h"
#include "platform/page_event.h"

namespace murmex {
class AppHandle;
}
namespace murmex::platform {
class LocalTime;
}

namespace murmex::history {

inline constexpr const char* kUsageLogTarget = "murmex_app_lib::managers::usage";
inline constexpr const char* kUsageDbFileName = "usage.db";
// The usage figures changed; the pages ask for them again.
using UsageChangedEvent = platform::NullEvent<platform::PageEvents::kUsageChanged>;
inline constexpr platform::EventName kUsageChangedEvent = UsageChangedEvent::kEvent;
inline constexpr std::int64_t USAGE_RETENTION_DAYS = 400;

extern const std::array<std::string_view, 1> USAGE_MIGRATIONS;

// A moment as the user lived it: the UTC instant and the zone's offset then.
struct LocalDateTime {
  std::int64_t unix_seconds = 0;
  std::int32_t utc_offset_seconds = 0;
  civil::Date date() const;
};

// Now, from the injected clock and the platform's time zone.
class UsageClock {
 public:
  UsageClock(std::shared_ptr<Clock> clock, std::shared_ptr<platform::LocalTime> zone)
      : clock_(std::move(clock)), zone_(std::move(zone)) {}
  LocalDateTime now() const;
  Clock& clock() const { return *clock_; }

 private:
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<platform::LocalTime> zone_;
};

struct UsageRecord {
  std::vector<std::int64_t> phrase_ids;
  LocalDateTime at;
  std::uint32_t words = 0;
  std::uint32_t dictation = 0;
};

// A one-shot operation run on the writer thread with the open store, or with
// null when the store is unavailable.
struct UsageJob {
  std::function<void(sqlite::Connection*, const UsageClock&)> run;
};

using UsageMessage = std::variant<UsageRecord, UsageJob>;

class UsageCounter {
 public:
  UsageCounter(Sender<UsageMessage> sender, bool enabled, UsageClock clock, Thread writer = {})
      : writer_(std::move(writer)), sender_(std::move(sender)), enabled_(enabled), clock_(std::move(clock)) {}
  // Closes the queue and waits until the writer has stored what was queued:
  // the last dictation's counts are not lost at exit.
  ~UsageCounter();
  UsageCounter(const UsageCounter&) = delete;
  UsageCounter& operator=(const UsageCounter&) = delete;

  // False when the writer thread is gone.
  bool send(UsageMessage message);
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void set_enabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
  const UsageClock& clock() const { return clock_; }

 private:
  Thread writer_;
  std::mutex sender_mutex_;
  Sender<UsageMessage> sender_;
  std::atomic<bool> enabled_;
  UsageClock clock_;
};

// Starts the writer thread on `data_dir`/usage.db (none: the store is
// unavailable) and returns the counter; never fails. `on_change` runs on the
// writer thread after every saved record.
std::shared_ptr<UsageCounter> start_usage_counter(std::optional<std::filesystem::path> data_dir, bool enabled,
                                                  std::function<void()> on_change, UsageClock clock);

// Start-up's form: the data directory and the switch from the application,
// and "usage-changed" to every window on each change.
std::shared_ptr<UsageCounter> start_usage_counter(const AppHandle& app);

// Reports delivered words and inserted phrases; returns at once.
void record_usage(UsageCounter& counter, LocalDateTime at, std::uint64_t words,
                  std::span<const std::int64_t> phrase_ids);

// The writer's steps, public for the tests of the store.
Status open_usage_store(sqlite::Connection& db, const civil::Date& today);
Status prune_usage_days(sqlite::Connection& db, const civil::Date& day);
Status save_usage_record(sqlite::Connection& db, const UsageRecord& record);

}  // namespace murmex::history
