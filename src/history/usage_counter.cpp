#include "history/usage_counter.h"

#include <limits>

#include "app_context/app_handle.h"
#include "common/log.h"
#include "common/thread.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::history {

const std::array<std::string_view, 1> USAGE_MIGRATIONS = {
    "CREATE TABLE usage_daily (date TEXT PRIMARY KEY NOT NULL, words_dictated INTEGER NOT NULL DEFAULT 0, "
    "dictations INTEGER NOT NULL DEFAULT 0, phrases_inserted INTEGER NOT NULL DEFAULT 0) STRICT;\n"
    "CREATE TABLE phrase_usage (phrase_id INTEGER PRIMARY KEY NOT NULL, inserted_count INTEGER NOT NULL DEFAULT 0, "
    "last_inserted_at INTEGER NOT NULL) STRICT;\n"
    "CREATE TABLE usage_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) STRICT;",
};

civil::Date LocalDateTime::date() const { return civil::wall_time(unix_seconds, utc_offset_seconds).date; }

LocalDateTime UsageClock::now() const {
  const std::int64_t t =
      std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch()).count();
  return LocalDateTime{t, zone_->utc_offset_at(t)};
}

UsageCounter::~UsageCounter() {
  {
    std::lock_guard lock(sender_mutex_);
    sender_ = Sender<UsageMessage>();
  }
  // Dropping the handle waits for the writer to drain the queue (unless this
  // is the writer itself, whose last job let go of the counter).
  writer_ = Thread();
}

bool UsageCounter::send(UsageMessage message) {
  std::lock_guard lock(sender_mutex_);
  return sender_.send(std::move(message));
}

namespace {

// Runs `body`; on failure rolls back whatever transaction it left open.
Status in_transaction(sqlite::Connection& db, const std::function<Status()>& body) {
  Status result = db.exec("BEGIN DEFERRED");
  if (result) result = body();
  if (result) result = db.exec("COMMIT");
  if (!result && db.in_transaction()) (void)db.exec("ROLLBACK");
  return result;
}

// The counter may start before anything else has made the data folder.
Result<sqlite::Connection> open_private_store(const std::filesystem::path& path) {
  if (auto folder = platform::create_private_folders(path.parent_path()); !folder)
    return std::move(folder).take_error();
  if (auto prepared = platform::prepare_private_database(path); !prepared) return std::move(prepared).take_error();
  return sqlite::Connection::open(path);
}

struct Writer {
  Receiver<UsageMessage> receiver;
  std::optional<std::filesystem::path> store_path;
  std::function<void()> on_change;
  UsageClock clock;

  void operator()() {
    std::optional<sqlite::Connection> db;
    {
      const civil::Date today = clock.now().date();
      Status opened = Error{"no app data directory"};
      if (store_path) {
        auto connection = open_private_store(*store_path);
        if (!connection) opened = std::move(connection).take_error();
        else {
          opened = open_usage_store(*connection, today);
          if (opened) db.emplace(std::move(connection).value());
        }
      }
      if (!opened) LOG_WARN(kUsageLogTarget, "Usage counter unavailable (could not open the store): {}", opened.error());
    }
    civil::Date last_pruned = clock.now().date();
    while (auto message = receiver.recv()) {
      if (auto* job = std::get_if<UsageJob>(&*message)) {
        job->run(db ? &*db : nullptr, clock);
        continue;
      }
      if (!db) continue;
      const auto& record = std::get<UsageRecord>(*message);
      const civil::Date day = record.at.date();
      if (day > last_pruned) {
        if (auto pruned = prune_usage_days(*db, day); !pruned)
          LOG_WARN(kUsageLogTarget, "Usage counter: prune failed: {}", pruned.error());
        last_pruned = day;
      }
      if (auto saved = save_usage_record(*db, record); !saved) {
        LOG_WARN(kUsageLogTarget, "Usage counter: could not save counts: {}", saved.error());
        continue;
      }
      if (on_change) on_change();
    }
  }
};

}  // namespace

Status open_usage_store(sqlite::Connection& db, const civil::Date& today) {
  if (auto migrated = sqlite::migrate(db, USAGE_MIGRATIONS); !migrated) return migrated;
  if (auto since = db.execute("INSERT OR IGNORE INTO usage_meta (key, value) VALUES ('counting_since', ?1)",
                              civil::format_date(today));
      !since)
    return since;
  return prune_usage_days(db, today);
}

Status prune_usage_days(sqlite::Connection& db, const civil::Date& day) {
  return db.execute("DELETE FROM usage_daily WHERE date < ?1",
                    civil::format_date(civil::add_days(day, -USAGE_RETENTION_DAYS)));
}

Status save_usage_record(sqlite::Connection& db, const UsageRecord& record) {
  return in_transaction(db, [&]() -> Status {
    if (auto day = db.execute(
            "INSERT INTO usage_daily (date, words_dictated, dictations, phrases_inserted) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT(date) DO UPDATE SET words_dictated = words_dictated + excluded.words_dictated, "
            "dictations = dictations + excluded.dictations, "
            "phrases_inserted = phrases_inserted + excluded.phrases_inserted",
            civil::format_date(record.at.date()), static_cast<std::int64_t>(record.words),
            static_cast<std::int64_t>(record.dictation), static_cast<std::int64_t>(record.phrase_ids.size()));
        !day)
      return day;
    for (std::int64_t id : record.phrase_ids) {
      if (auto phrase = db.execute(
              "INSERT INTO phrase_usage (phrase_id, inserted_count, last_inserted_at) VALUES (?1, 1, ?2) "
              "ON CONFLICT(phrase_id) DO UPDATE SET inserted_count = inserted_count + 1, "
              "last_inserted_at = MAX(last_inserted_at, excluded.last_inserted_at)",
              id, record.at.unix_seconds);
          !phrase)
        return phrase;
    }
    return {};
  });
}

std::shared_ptr<UsageCounter> start_usage_counter(std::optional<std::filesystem::path> data_dir, bool enabled,
                                                  std::function<void()> on_change, UsageClock clock) {
  std::optional<std::filesystem::path> store_path;
  if (data_dir) store_path = *data_dir / kUsageDbFileName;
  auto [sender, receiver] = channel<UsageMessage>();
  auto started = spawn_named("murmex-usage", Writer{std::move(receiver), std::move(store_path), std::move(on_change), clock});
  Thread writer;
  if (started) writer = std::move(started).value();
  else LOG_WARN(kUsageLogTarget, "Usage counter unavailable (could not start its thread): {}", started.error());
  return std::make_shared<UsageCounter>(std::move(sender), enabled, std::move(clock), std::move(writer));
}

std::shared_ptr<UsageCounter> start_usage_counter(const AppHandle& app) {
  const bool enabled = settings::get_settings(app).usage_counts_enabled;
  std::optional<std::filesystem::path> dir;
  if (auto resolved = settings::app_data_dir(app)) dir = std::move(resolved).value();
  auto events = app.platform().events;
  return start_usage_counter(
      std::move(dir), enabled, [events] { (void)platform::emit(*events, UsageChangedEvent{}); },
      UsageClock(app.clock_ptr(), app.platform().local_time));
}

void record_usage(UsageCounter& counter, LocalDateTime at, std::uint64_t words,
                  std::span<const std::int64_t> phrase_ids) {
  if (words == 0 && phrase_ids.empty()) return;
  if (!counter.enabled()) return;
  UsageRecord record;
  record.phrase_ids.assign(phrase_ids.begin(), phrase_ids.end());
  record.at = at;
  record.words = static_cast<std::uint32_t>(std::min<std::uint64_t>(words, std::numeric_limits<std::uint32_t>::max()));
  record.dictation = words > 0 ? 1 : 0;
  if (!counter.send(std::move(record))) LOG_DEBUG(kUsageLogTarget, "Usage counter: writer gone; counts dropped");
}

}  // namespace murmex::history
