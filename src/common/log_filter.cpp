#include "common/log_filter.h"

#include <algorithm>
#include <atomic>

#include <fmt/core.h>

#include "common/ascii.h"
#include "common/civil_time.h"
#include "common/regex.h"
#include "common/unicode.h"

namespace murmex::log {
namespace {


std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_speech_library_target(std::string_view target) {
  return std::any_of(kSpeechLibraryTargets.begin(), kSpeechLibraryTargets.end(),
                     [&](std::string_view prefix) { return starts_with(target, prefix); });
}

// One item of the directive text, or the error it gives.
Result<LogDirective> parse_item(std::string_view item) {
  const auto parts = split(item, '=');
  if (parts.size() == 1) {
    if (auto level = parse_level_filter(item)) return LogDirective{std::nullopt, *level};
    return LogDirective{std::string(item), LevelFilter::Trace};
  }
  if (parts.size() == 2) {
    const auto level_text = unicode::trim(parts[1]);
    if (level_text.empty()) return LogDirective{std::string(parts[0]), LevelFilter::Trace};
    if (auto level = parse_level_filter(level_text)) return LogDirective{std::string(parts[0]), *level};
    return make_error("invalid logging spec '{}'", parts[1]);
  }
  return make_error("invalid logging spec '{}'", item);
}

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  static constexpr std::pair<std::string_view, LevelFilter> kNames[] = {
      {"off", LevelFilter::Off},     {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info},   {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace}};
  for (const auto& [name, level] : kNames) {
    if (ascii::iequals(text, name)) return level;
  }
  return std::nullopt;
}

Result<std::vector<LogDirective>> parse_log_directives(std::string_view value) {
  const auto halves = split(value, '/');
  std::optional<std::string> error;
  std::vector<LogDirective> parsed;
  if (halves.size() > 2) {
    error = fmt::format("invalid logging spec '{}' (too many '/'s)", value);
  } else {
    for (std::string_view raw : split(halves[0], ',')) {
      const auto item = unicode::trim(raw);
      if (item.empty()) continue;
      auto directive = parse_item(item);
      if (!directive) {
        if (!error) error = directive.error();
        continue;
      }
      parsed.push_back(std::move(directive).value());
    }
    if (!error && halves.size() == 2) {
      auto regex = Regex::compile(halves[1]);
      if (!regex) error = fmt::format("invalid regex filter - {}", regex.error());
    }
  }
  if (error) return make_error("error parsing logger filter: {}", *error);

  std::vector<LogDirective> list;
  for (auto& directive : parsed) {
    auto same = std::find_if(list.begin(), list.end(), [&](const LogDirective& d) { return d.target == directive.target; });
    if (same != list.end()) {
      same->level = directive.level;
    } else {
      list.push_back(std::move(directive));
    }
  }
  if (list.empty()) return std::vector<LogDirective>{{std::nullopt, LevelFilter::Error}};
  std::stable_sort(list.begin(), list.end(), [](const LogDirective& a, const LogDirective& b) {
    return a.target.value_or("").size() < b.target.value_or("").size();
  });
  return list;
}

ConsoleDirectives console_directives(std::string_view name, const std::optional<std::string>& value) {
  const std::vector<LogDirective> info_for_all = {{std::nullopt, LevelFilter::Info}};
  if (!value || !unicode::is_valid_utf8(*value) || unicode::trim(*value).empty()) return {info_for_all, std::nullopt};
  auto parsed = parse_log_directives(*value);
  if (parsed) return {std::move(parsed).value(), std::nullopt};
  return {info_for_all, fmt::format("Invalid {} value '{}': {}; console logging falls back to info level", name,
                                    *value, parsed.error())};
}

bool console_log_filter(const std::vector<LogDirective>& directives, Level level, std::string_view target) {
  for (auto it = directives.rbegin(); it != directives.rend(); ++it) {
    if (!it->target || starts_with(target, *it->target)) return passes(level, it->level);
  }
  return false;
}

bool file_log_filter(Level level, std::string_view target) {
  if (!passes(level, static_cast<LevelFilter>(file_log_level()))) return false;
  if (level >= Level::Debug && is_speech_library_target(target)) return content_logging();
  return true;
}

bool webview_log_filter(Level level, std::string_view target) {
  return page_logging() && file_log_filter(level, target);
}



std::string format_line(const Record& record, std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  const auto t = civil::wall_time(seconds, 0);
  return fmt::format("[{}][{:02}:{:02}:{:02}][{}][{}] {}", civil::format_date(t.date), t.hour, t.minute, t.second,
                     record.target, level_name(record.level), record.message);
}

}  // namespace murmex::log
