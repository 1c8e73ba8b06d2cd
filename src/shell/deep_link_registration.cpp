#include "shell/deep_link_registration.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "brand/brand.h"
#include "common/log.h"
#include "common/utf8_path.h"
#include "phrases/pack_fetch.h"
#include "platform/desktop_shell.h"
#include "platform/shell_events.h"
#include "platform/platform.h"

namespace murmex::shell {
namespace {

constexpr std::string_view kExtendedPrefix = "\\\\?\\";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Result<std::string> program_path(const AppHandle& app) {
  auto exe = app.platform().process->executable_path();
  if (!exe) return Error{exe.error()};
  std::string text = utf8_path(*exe);
  if (text.starts_with(kExtendedPrefix)) text.erase(0, kExtendedPrefix.size());
  return text;
}

bool exists(std::string_view utf8) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())), ec);
}

void register_scheme(const AppHandle& app, const std::string& scheme) {
  auto program = program_path(app);
  Status done = program ? app.platform().deep_links->register_scheme(
                              scheme, std::filesystem::path(std::u8string(program->begin(), program->end())))
                        : Status(Error{program.error()});
  if (done) {
    LOG_INFO(kDeepLinkLogTarget, "deep link: registered {}:// for this copy of {}", scheme, brand::brand().name);
  } else {
    LOG_WARN(kDeepLinkLogTarget, "deep link: could not register {}://: {}", scheme, done.error());
  }
}

// Whether this start should (re)write the scheme's registration.
bool needs_registration(const AppHandle& app, const std::string& scheme, const std::string& program) {
  const auto existing = app.platform().deep_links->registered_command(scheme);
  if (!existing) return true;
  const std::string registered = registered_program(*existing);
  if (registered.empty()) return true;
  if (same_program_path(registered, program)) return false;
  if (force_registration(app.platform().environment->get(kForceDeepLinkVariable))) return true;
  // Another copy that is still installed keeps the scheme.
  return !exists(registered);
}

}  // namespace

std::string registered_program(std::string_view command) {
  while (!command.empty() && is_space(command.front())) command.remove_prefix(1);
  while (!command.empty() && is_space(command.back())) command.remove_suffix(1);
  if (command.starts_with('"')) {
    command.remove_prefix(1);
    return std::string(command.substr(0, command.find('"')));
  }
  std::size_t end = 0;
  while (end < command.size() && !is_space(command[end])) ++end;
  return std::string(command.substr(0, end));
}

bool force_registration(const std::optional<std::string>& value) { return value && (*value == "1" || *value == "true"); }

bool same_program_path(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

namespace {

bool is_program_link(std::string_view text) {
  const std::string prefix = brand::brand().deep_link_scheme + ":";
  return text.size() >= prefix.size() && same_program_path(text.substr(0, prefix.size()), prefix);
}

// The pages hear of every link that reaches the running program; the launch
// link is not one of them, since the pages ask for that one when they load.
void announce_links(const AppHandle& app, const std::vector<std::string>& urls) {
  if (const auto& events = app.platform().events) (void)platform::emit(*events, platform::DeepLinkEvent{urls});
}

}  // namespace

void offer_pack_link(const AppHandle& app, std::string_view text) {
  if (!is_program_link(text)) return;
  phrases::handle_pack_link(app, std::string(text));
}

void receive_running_link(const AppHandle& app, std::string_view text) {
  if (!is_program_link(text)) return;
  announce_links(app, {std::string(text)});
  phrases::handle_pack_link(app, std::string(text));
}

void prepare_deep_links(const AppHandle& app) {
  const std::string& scheme = brand::brand().deep_link_scheme;
  if (auto program = program_path(app); !program) {
    LOG_WARN(kDeepLinkLogTarget, "deep link: cannot resolve the current exe: {}", program.error());
  } else if (needs_registration(app, scheme, *program)) {
    register_scheme(app, scheme);
  }

  auto& links = *app.platform().deep_links;
  links.on_open_urls([app](std::vector<std::string> urls) {
    if (urls.empty()) return;
    announce_links(app, urls);
    offer_pack_link(app, urls.front());
  });
  auto launched = links.launch_urls();
  if (!launched) {
    LOG_WARN(kDeepLinkLogTarget, "deep link: could not read the launch URL: {}", launched.error());
  } else if (!launched->empty()) {
    offer_pack_link(app, launched->front());
  }
}

}  // namespace murmex::shell
