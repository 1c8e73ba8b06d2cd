#include "common/log.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "common/unicode.h"

namespace murmex::log {
namespace {

struct Registry {
  std::shared_mutex mutex;
  std::vector<std::shared_ptr<Output>> outputs;
};

std::atomic<std::uint8_t> g_file_level{static_cast<std::uint8_t>(Level::Info)};
std::atomic<bool> g_content_logging{false};
std::atomic<bool> g_page_logging{false};

Registry& registry() {
  static Registry* instance = new Registry();  // outlives every static that may still log
  return *instance;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

void set_file_log_level(Level level) { g_file_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed); }

Level file_log_level() { return static_cast<Level>(g_file_level.load(std::memory_order_relaxed)); }

void set_content_logging(bool on) { g_content_logging.store(on, std::memory_order_relaxed); }

bool content_logging() { return g_content_logging.load(std::memory_order_relaxed); }

void set_page_logging(bool on) { g_page_logging.store(on, std::memory_order_relaxed); }

bool page_logging() { return g_page_logging.load(std::memory_order_relaxed); }

void add_output(std::shared_ptr<Output> output) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.outputs.push_back(std::move(output));
}

void remove_output(const std::shared_ptr<Output>& output) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  std::erase(r.outputs, output);
}

bool enabled(Level level, std::string_view target) {
  auto& r = registry();
  std::shared_lock lock(r.mutex);
  return std::any_of(r.outputs.begin(), r.outputs.end(),
                     [&](const auto& o) { return o->enabled(level, target); });
}

void emit(Level level, std::string_view target, const char* file, int line, std::string message) {
  auto& r = registry();
  std::vector<std::shared_ptr<Output>> outputs;
  {
    std::shared_lock lock(r.mutex);
    outputs = r.outputs;
  }
  Record record{level, std::string(target), std::move(message), file ? file : "", line};
  for (auto& output : outputs) {
    if (output->enabled(level, target)) output->write(record);
  }
}

std::string redacted(std::string_view text) {
  return fmt::format("[redacted: {} chars]", unicode::char_count(text));
}

std::string user_text(std::string_view text, bool log_content) {
  return log_content ? std::string(text) : redacted(text);
}

}  // namespace murmex::log
