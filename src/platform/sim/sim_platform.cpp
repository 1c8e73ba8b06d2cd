#include "platform/sim/sim_platform.h"

#include <cstdint>

namespace murmex::platform::sim {
namespace {

// Protected form: a tag, a checksum of the plain text, then the plain text
// with every byte scrambled. Opaque enough that no plain secret shows in a
// stored file, and the checksum lets `unprotect` refuse altered bytes.
constexpr std::string_view kTag = "SIMPROT1";

std::uint32_t checksum(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

char scramble(char c, std::size_t index) {
  return static_cast<char>(static_cast<unsigned char>(c) ^ static_cast<unsigned char>(0xA5 + 31 * index));
}

}  // namespace

Result<std::filesystem::path> SimDesktop::app_data_dir(std::string_view identifier) const {
  std::lock_guard lock(mutex_);
  if (!data_root_) return make_error("the application data folder is not available");
  return *data_root_ / std::string(identifier);
}

Result<std::filesystem::path> SimDesktop::home_dir() const {
  std::lock_guard lock(mutex_);
  if (!home_) return make_error("the profile folder is not available");
  return *home_;
}

void SimDesktop::set_home_dir(std::filesystem::path home) {
  std::lock_guard lock(mutex_);
  home_ = std::move(home);
}

Result<std::filesystem::path> SimDesktop::app_log_dir(std::string_view identifier) const {
  std::lock_guard lock(mutex_);
  if (!log_root_) return make_error("the log folder is not available");
  return *log_root_ / std::string(identifier) / "logs";
}

void SimDesktop::set_data_root(std::filesystem::path root) {
  std::lock_guard lock(mutex_);
  data_root_ = std::move(root);
}

void SimDesktop::set_log_root(std::filesystem::path root) {
  std::lock_guard lock(mutex_);
  log_root_ = std::move(root);
}

Result<std::filesystem::path> SimDesktop::executable_path() const {
  std::lock_guard lock(mutex_);
  return executable_;
}

void SimDesktop::set_executable_path(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  executable_ = std::move(path);
}

void SimDesktop::fail_executable_path(std::string message) {
  std::lock_guard lock(mutex_);
  executable_ = Error{std::move(message)};
}

std::optional<std::string> SimDesktop::get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = env_.find(name);
  if (it == env_.end()) return std::nullopt;
  return it->second;
}

void SimDesktop::set_env(std::map<std::string, std::string, std::less<>> variables) {
  std::lock_guard lock(mutex_);
  env_ = std::move(variables);
}

void SimDesktop::set_env_var(std::string name, std::string value) {
  std::lock_guard lock(mutex_);
  env_[std::move(name)] = std::move(value);
}

void SimDesktop::unset_env_var(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = env_.find(name);
  if (it != env_.end()) env_.erase(it);
}

Result<std::vector<std::string>> SimDesktop::preferred_ui_languages() const {
  std::lock_guard lock(mutex_);
  return languages_;
}

void SimDesktop::set_preferred_languages(std::vector<std::string> languages) {
  std::lock_guard lock(mutex_);
  languages_ = std::move(languages);
}

void SimDesktop::fail_preferred_languages(std::string message) {
  std::lock_guard lock(mutex_);
  languages_ = Error{std::move(message)};
}

Result<std::string> SimDesktop::protect(std::string_view plain) const {
  {
    std::lock_guard lock(mutex_);
    if (secret_failure_) return Error{*secret_failure_};
  }
  std::string out(kTag);
  std::uint32_t sum = checksum(plain);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((sum >> shift) & 0xFF);
  for (std::size_t i = 0; i < plain.size(); ++i) out += scramble(plain[i], i);
  return out;
}

std::size_t SimDesktop::unprotect_calls() const {
  std::lock_guard lock(mutex_);
  return unprotect_calls_;
}

Result<std::string> SimDesktop::unprotect(std::string_view protected_bytes) const {
  {
    std::lock_guard lock(mutex_);
    ++unprotect_calls_;
    if (secret_failure_) return Error{*secret_failure_};
  }
  if (protected_bytes.size() < kTag.size() + 4 || !protected_bytes.starts_with(kTag)) {
    return make_error("the data is not protected data of this user");
  }
  std::uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    sum |= static_cast<std::uint32_t>(static_cast<unsigned char>(protected_bytes[kTag.size() + i])) << (8 * i);
  }
  std::string_view body = protected_bytes.substr(kTag.size() + 4);
  std::string plain;
  plain.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) plain += scramble(body[i], i);
  if (checksum(plain) != sum) return make_error("the protected data is damaged");
  return plain;
}

void SimDesktop::fail_secret_protection(std::string message) {
  std::lock_guard lock(mutex_);
  secret_failure_ = std::move(message);
}

void SimDesktop::restore_secret_protection() {
  std::lock_guard lock(mutex_);
  secret_failure_.reset();
}

std::int32_t SimDesktop::utc_offset_at(std::int64_t) const {
  std::lock_guard lock(mutex_);
  return utc_offset_;
}

void SimDesktop::set_utc_offset(std::int32_t seconds) {
  std::lock_guard lock(mutex_);
  utc_offset_ = seconds;
}

Platform make_platform(std::shared_ptr<SimDesktop> desktop) {
  Platform platform;
  platform.paths = desktop;
  platform.process = desktop;
  platform.environment = desktop;
  platform.locale = desktop;
  platform.secrets = desktop;
  platform.local_time = std::move(desktop);
  return platform;
}

}  // namespace murmex::platform::sim
