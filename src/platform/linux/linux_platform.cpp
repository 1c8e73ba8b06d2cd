#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "common/unicode.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/script_conversion_data.h"
#include "platform/spell_dictionary_files.h"
#include "platform/linux/inotify_file_watcher.h"
#include "platform/linux/posix_io.h"
#include "platform/linux/process_launcher_posix.h"
#include "platform/system_platform.h"
#include "platform/thread_naming.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using posix::errno_text;
using posix::FileDescriptor;
using posix::read_all;
using posix::write_all;

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacSize = crypto_secretbox_MACBYTES;
static_assert(kKeySize == 32);

// "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX" and empty give nothing.
std::optional<std::string> language_of_locale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  if (!unicode::is_valid_utf8(locale)) return std::nullopt;
  return std::string(locale);
}

// Reads a key file that must be the user's own, private, and exactly one key long.
Status read_key_file(int fd, const fs::path& path, unsigned char* key) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return make_error("cannot inspect the secret key {}: {}", path.string(), errno_text(errno));
  if (!S_ISREG(info.st_mode)) return make_error("the secret key {} is not a regular file", path.string());
  if (info.st_uid != ::geteuid()) return make_error("the secret key {} belongs to another user", path.string());
  if ((info.st_mode & 077) != 0) {
    return make_error("the secret key {} is open to other users (mode {:o}); expected 600", path.string(),
                      info.st_mode & 0777);
  }
  if (info.st_size != static_cast<off_t>(kKeySize)) {
    return make_error("the secret key {} holds {} bytes, expected {}", path.string(), info.st_size, kKeySize);
  }
  if (!read_all(fd, key, kKeySize)) return make_error("cannot read the secret key {}", path.string());
  return {};
}

// Creates the key file atomically: the key is written in full to a private
// temporary file, which is then linked to the final name. link() fails when
// the name exists, so two first users never overwrite each other's key and a
// reader never sees a partly written one. Returns false (no error) when
// another creator won; the caller then reads that key.
Result<bool> create_key_file(const fs::path& path, unsigned char* key) {
  fs::path folder = path.parent_path();
  if (auto created = create_private_folders(folder); !created) return std::move(created).take_error();

  unsigned char tag[8];
  randombytes_buf(tag, sizeof tag);
  char hex[sizeof tag * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  fs::path temporary = folder / fmt::format(".secret.key.{}.tmp", hex);

  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return make_error("cannot create the secret key {}: {}", temporary.string(), errno_text(errno));
  // The umask may have narrowed the mode further than the user can read.
  if (auto restricted = posix::set_mode(temporary, fd.get(), 0600); !restricted) {
    ::unlink(temporary.c_str());
    return std::move(restricted).take_error();
  }
  randombytes_buf(key, kKeySize);
  bool written = write_all(fd.get(), key, kKeySize) && ::fsync(fd.get()) == 0;
  int write_error = errno;
  bool closed = ::close(fd.release()) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    sodium_memzero(key, kKeySize);
    return make_error("cannot write the secret key {}: {}", temporary.string(), errno_text(write_error));
  }
  int linked = ::link(temporary.c_str(), path.c_str());
  int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked == 0) return true;
  sodium_memzero(key, kKeySize);
  if (link_error == EEXIST) return false;
  return make_error("cannot create the secret key {}: {}", path.string(), errno_text(link_error));
}

}  // namespace

Result<fs::path> home_dir(const Environment& env) {
  auto home = env.get("HOME");
  if (!home || home->empty() || !fs::path(*home).is_absolute()) {
    return make_error("cannot find the home folder: HOME is not set to an absolute path");
  }
  return fs::path(*home);
}

Result<fs::path> xdg_base(const Environment& env, std::string_view variable, std::string_view fallback) {
  auto value = env.get(variable);
  if (value && !value->empty() && fs::path(*value).is_absolute()) return fs::path(*value);
  auto home = home_dir(env);
  if (!home) return home;
  return *home / fs::path(fallback);
}

Result<fs::path> identifier_folder(std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string_view::npos ||
      identifier.find('\0') != std::string_view::npos) {
    return make_error("invalid application identifier `{}`", identifier);
  }
  return fs::path(std::string(identifier));
}

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<fs::path> XdgPaths::app_data_dir(std::string_view identifier) const {
  auto folder = identifier_folder(identifier);
  if (!folder) return folder;
  auto base = xdg_base(*env_, "XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / *folder;
}

// Logs go under the state folder, which the XDG rules reserve for data that
// should persist but is not worth carrying to another machine ("logs,
// history, recently used files"); the data folder is for the user's documents
// and settings. The trailing "logs" keeps the program's state beside it free
// for other uses, as the shell's Windows layout does.
Result<fs::path> XdgPaths::app_log_dir(std::string_view identifier) const {
  auto folder = identifier_folder(identifier);
  if (!folder) return folder;
  auto base = xdg_base(*env_, "XDG_STATE_HOME", ".local/state");
  if (!base) return base;
  return *base / *folder / "logs";
}

Result<fs::path> XdgPaths::home_dir() const { return linux_desktop::home_dir(*env_); }

Result<fs::path> ProcSelfExe::executable_path() const {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the running executable: {}", ec.message());
  return path;
}

Result<std::vector<std::string>> LocaleVariables::preferred_ui_languages() const {
  std::vector<std::string> languages;
  auto add = [&](std::string_view locale) {
    auto language = language_of_locale(locale);
    if (!language) return;
    for (const auto& known : languages) {
      if (known == *language) return;
    }
    languages.push_back(std::move(*language));
  };
  if (auto list = env_->get("LANGUAGE")) {
    std::string_view rest = *list;
    while (true) {
      auto colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Only one of these is in force: LC_ALL overrides LC_MESSAGES, which overrides LANG.
  for (std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_->get(variable);
    if (value && !value->empty()) {
      add(*value);
      break;
    }
  }
  return languages;
}

SodiumSecrets::SodiumSecrets(std::shared_ptr<const Environment> env, std::string identifier)
    : env_(std::move(env)), identifier_(std::move(identifier)) {}

SodiumSecrets::~SodiumSecrets() { sodium_memzero(key_, sizeof key_); }

Result<fs::path> SodiumSecrets::key_path() const {
  auto folder = identifier_folder(identifier_);
  if (!folder) return folder;
  auto base = xdg_base(*env_, "XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / *folder / "secret.key";
}

Result<const unsigned char*> SodiumSecrets::key(bool create) const {
  std::lock_guard lock(mutex_);
  if (have_key_) return static_cast<const unsigned char*>(key_);
  if (sodium_init() < 0) return make_error("the cryptography library could not start");
  auto path = key_path();
  if (!path) return std::move(path).take_error();
  // Two rounds at most: when another process creates the key between our
  // failed open and our own creation, its key is read in the second round.
  for (int round = 0; round < 2; ++round) {
    FileDescriptor fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) {
      auto read = read_key_file(fd.get(), *path, key_);
      if (!read) {
        sodium_memzero(key_, sizeof key_);
        return std::move(read).take_error();
      }
      have_key_ = true;
      return static_cast<const unsigned char*>(key_);
    }
    if (errno != ENOENT) return make_error("cannot open the secret key {}: {}", path->string(), errno_text(errno));
    if (!create) return make_error("there is no secret key at {}", path->string());
    auto created = create_key_file(*path, key_);
    if (!created) return std::move(created).take_error();
    if (*created) {
      have_key_ = true;
      return static_cast<const unsigned char*>(key_);
    }
  }
  return make_error("cannot settle on a secret key at {}", path->string());
}

Result<std::string> SodiumSecrets::protect(std::string_view plain) const {
  auto key_bytes = key(true);
  if (!key_bytes) return std::move(key_bytes).take_error();
  std::string out(kNonceSize + kMacSize + plain.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(bytes, kNonceSize);
  crypto_secretbox_easy(bytes + kNonceSize, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), bytes,
                        *key_bytes);
  return out;
}

Result<std::string> SodiumSecrets::unprotect(std::string_view protected_bytes) const {
  if (protected_bytes.size() < kNonceSize + kMacSize) return make_error("the protected data is too short");
  auto key_bytes = key(false);
  if (!key_bytes) return std::move(key_bytes).take_error();
  const auto* bytes = reinterpret_cast<const unsigned char*>(protected_bytes.data());
  std::string plain(protected_bytes.size() - kNonceSize - kMacSize, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), bytes + kNonceSize,
                                 protected_bytes.size() - kNonceSize, bytes, *key_bytes) != 0) {
    return make_error("the protected data cannot be opened with this user's key (damaged, or sealed elsewhere)");
  }
  return plain;
}

Platform make_linux_platform(std::shared_ptr<Environment> env, std::string_view identifier) {
  Platform platform;
  platform.paths = std::make_shared<XdgPaths>(env);
  auto process = std::make_shared<ProcSelfExe>();
  platform.process = process;
  platform.resources = std::make_shared<InstalledResources>(env, process);
  platform.locale = std::make_shared<LocaleVariables>(env);
  platform.secrets = std::make_shared<SodiumSecrets>(env, std::string(identifier));
  platform.launcher = std::make_shared<PosixProcessLauncher>();
  platform.local_time = std::make_shared<SystemLocalTime>();
  platform.file_watcher = std::make_shared<InotifyFileWatcher>();
  install_thread_naming();
  platform.environment = std::move(env);
  return platform;
}

Platform make_linux_platform(std::string_view identifier) {
  return make_linux_platform(std::make_shared<ProcessEnvironment>(), identifier);
}

}  // namespace murmex::platform::linux_desktop

namespace murmex::platform {

SpellDictionaryFiles english_dictionary_files() {
  return {"/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic"};
}

std::filesystem::path script_conversion_data_folder() { return MURMEX_OPENCC_DATA_DIR; }

std::vector<std::filesystem::path> program_library_folders() {
  using namespace linux_desktop;
  auto process = std::make_shared<ProcSelfExe>();
  std::vector<std::filesystem::path> folders;
  if (auto exe = process->executable_path()) folders.push_back(exe->parent_path());
  const InstalledResources resources(std::make_shared<ProcessEnvironment>(), process);
  if (auto folder = resources.resolve_resource("resources")) folders.push_back(*folder);
  return folders;
}

Platform make_system_platform(std::string_view identifier) { return linux_desktop::make_linux_platform(identifier); }

}  // namespace murmex::platform
