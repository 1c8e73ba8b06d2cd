#include "bridge/access.h"

#include <fmt/core.h>

namespace murmex::bridge {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one back-track point for the last `*`: linear in
  // practice, and never recursive on outside text.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns)
    if (glob_match(pattern, label)) return true;
  return false;
}

// Remote pages never get this far, so only entries for local pages can match.
bool entry_matches(const AccessEntry& entry, std::string_view window, std::string_view webview) {
  return entry.local && (any_matches(entry.webviews, webview) || any_matches(entry.windows, window));
}

}  // namespace

Result<std::vector<AccessEntry>> resolve_access(const CommandAccessTable& table, std::string_view key,
                                                std::string_view window, std::string_view webview,
                                                const PageOrigin& origin) {
  if (!origin.local) return Error{not_allowed_text(key)};
  if (table.denied.count(key)) return Error{not_allowed_text(key)};
  auto row = table.allowed.find(key);
  if (row == table.allowed.end()) return Error{not_allowed_text(key)};
  std::vector<AccessEntry> matching;
  for (const auto& entry : row->second)
    if (entry_matches(entry, window, webview)) matching.push_back(entry);
  if (matching.empty()) return Error{not_allowed_text(key)};
  return matching;
}

Status check_own_command(const OwnCommandGate& gate, std::string_view name, std::string_view window) {
  for (const auto& label : gate.every_command)
    if (label == window) return {};
  auto row = gate.by_window.find(window);
  if (row != gate.by_window.end())
    for (const auto& allowed : row->second)
      if (allowed == name) return {};
  return Error{not_allowed_text(name)};
}

ScopeRecord scopes_for(const CommandAccessTable& table, std::string_view plugin, const std::vector<AccessEntry>& entries) {
  ScopeRecord scopes;
  auto append = [&scopes](const ScopeRecord& record) {
    scopes.allow.insert(scopes.allow.end(), record.allow.begin(), record.allow.end());
    scopes.deny.insert(scopes.deny.end(), record.deny.begin(), record.deny.end());
  };
  if (auto global = table.global_scopes.find(plugin); global != table.global_scopes.end()) append(global->second);
  for (const auto& entry : entries)
    if (entry.scope_id)
      if (auto scoped = table.command_scopes.find(*entry.scope_id); scoped != table.command_scopes.end())
        append(scoped->second);
  return scopes;
}

}  // namespace murmex::bridge
