#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

#include "platform/sim/sim_platform.h"
#include "platform/update_installer.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string, std::less<>>;

std::shared_ptr<sim::SimDesktop> environment(Env variables) {
  auto env = std::make_shared<sim::SimDesktop>();
  env->set_env(std::move(variables));
  return env;
}

// A scratch folder of the test's own, removed afterwards.
class TempFolder : public test_support::ScratchDir {
 public:
  TempFolder() : ScratchDir("murmex_linux") {}
};

unsigned permissions_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 0777;
}

void write_file(const fs::path& path, const std::string& bytes, unsigned mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

TEST(XdgPaths, BaseFoldersFromTheVariablesOrTheHomeFolder) {
  struct Case {
    Env env;
    const char* data;  // nullptr: an error is expected
    const char* logs;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.murmex.app", "/home/u/.local/state/com.murmex.app/logs"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}},
       "/d/com.murmex.app",
       "/s/com.murmex.app/logs"},
      // Empty or relative values are ignored, as the base-directory rules ask.
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "rel/state"}},
       "/home/u/.local/share/com.murmex.app",
       "/home/u/.local/state/com.murmex.app/logs"},
      {{{"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}}, "/d/com.murmex.app", "/s/com.murmex.app/logs"},
      {{}, nullptr, nullptr},
      {{{"HOME", "home/u"}}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    XdgPaths paths(environment(c.env));
    auto data = paths.app_data_dir("com.murmex.app");
    auto logs = paths.app_log_dir("com.murmex.app");
    if (c.data == nullptr) {
      EXPECT_FALSE(data.ok());
      EXPECT_FALSE(logs.ok());
      continue;
    }
    ASSERT_TRUE(data.ok()) << data.error();
    ASSERT_TRUE(logs.ok()) << logs.error();
    EXPECT_EQ(*data, c.data);
    EXPECT_EQ(*logs, c.logs);
  }
}

TEST(XdgPaths, HomeFolderOnlyFromAnAbsoluteHome) {
  EXPECT_EQ(*XdgPaths(environment({{"HOME", "/home/u"}})).home_dir(), "/home/u");
  EXPECT_FALSE(XdgPaths(environment({{"HOME", "home/u"}})).home_dir().ok());
  EXPECT_FALSE(XdgPaths(environment({})).home_dir().ok());
}

TEST(XdgPaths, IdentifierCannotLeaveTheBaseFolder) {
  XdgPaths paths(environment({{"HOME", "/home/u"}}));
  for (const char* identifier : {"", ".", "..", "../x", "a/b"}) {
    EXPECT_FALSE(paths.app_data_dir(identifier).ok()) << identifier;
    EXPECT_FALSE(paths.app_log_dir(identifier).ok()) << identifier;
  }
}

TEST(ProcSelfExe, FindsThisTestProgram) {
  auto path = ProcSelfExe().executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(fs::equivalent(*path, MURMEX_TEST_EXE)) << *path;
}

TEST(ProcessEnvironment, ReadsTheRealEnvironment) {
  ProcessEnvironment env;
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(env.get("PATH"), std::getenv("PATH"));
  EXPECT_EQ(env.get("MURMEX_SURELY_UNSET_VARIABLE_42"), std::nullopt);
}

TEST(LocaleVariables, LanguageListThenTheMessagesLocale) {
  struct Case {
    Env env;
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr_RS"}},
      {{{"LANG", "ca_ES@valencia"}}, {"ca_ES"}},
      {{{"LANGUAGE", "fr_CA:fr::en"}, {"LANG", "de_DE.UTF-8"}}, {"fr_CA", "fr", "en", "de_DE"}},
      {{{"LANGUAGE", "pt_BR:pt_BR.UTF-8"}, {"LC_MESSAGES", "pt_BR.utf8"}}, {"pt_BR"}},  // repeats dropped
      // LC_ALL outranks LC_MESSAGES, which outranks LANG.
      {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, {"es_ES"}},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, {"it_IT"}},
      // "C" and "POSIX" name no language, and the locale in force is still theirs.
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, {}},
      {{{"LANGUAGE", "C:POSIX:nl"}, {"LANG", "POSIX"}}, {"nl"}},
      {{{"LANGUAGE", "\xff\xfe:ja_JP"}}, {"ja_JP"}},
  };
  for (const auto& c : cases) {
    auto languages = LocaleVariables(environment(c.env)).preferred_ui_languages();
    ASSERT_TRUE(languages.ok());
    EXPECT_EQ(*languages, c.languages) << (c.env.empty() ? "" : c.env.begin()->second);
  }
}

class SodiumSecretsTest : public testing::Test {
 protected:
  TempFolder home_;
  std::shared_ptr<sim::SimDesktop> env_ = environment({{"HOME", home_.path().string()}});
  fs::path key_file() const { return home_.path() / ".config" / "com.murmex.app" / "secret.key"; }
  SodiumSecrets secrets() const { return SodiumSecrets(env_, "com.murmex.app"); }
};

TEST_F(SodiumSecretsTest, FirstProtectCreatesAPrivateKeyThatLaterInstancesUse) {
  SodiumSecrets first(env_, "com.murmex.app");
  EXPECT_FALSE(fs::exists(key_file()));
  auto sealed = first.protect("sk-live-0123456789abcdef");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed->size(), 24u + 16u + 24u);
  EXPECT_EQ(sealed->find("sk-live"), std::string::npos);
  EXPECT_EQ(*first.key_path(), key_file());
  EXPECT_EQ(permissions_of(key_file()), 0600u);
  EXPECT_EQ(permissions_of(key_file().parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1)
      << "temporary key file left behind";

  // A fresh nonce each time: equal secrets do not give equal bytes.
  EXPECT_NE(*first.protect("sk-live-0123456789abcdef"), *sealed);

  SodiumSecrets second(env_, "com.murmex.app");
  auto opened = second.unprotect(*sealed);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, "sk-live-0123456789abcdef");
  EXPECT_EQ(*second.unprotect(*second.protect(std::string("\0\xff", 2))), std::string("\0\xff", 2));
  EXPECT_EQ(*second.unprotect(*second.protect("")), "");
}

TEST_F(SodiumSecretsTest, UnprotectNeverCreatesAKey) {
  std::string sealed(60, 'x');
  auto opened = secrets().unprotect(sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("no secret key"), std::string::npos) << opened.error();
  EXPECT_FALSE(fs::exists(key_file().parent_path()));
}

TEST_F(SodiumSecretsTest, AlteredShortOrForeignBytesAreRefused) {
  auto mine = secrets();
  auto sealed = mine.protect("secret");
  ASSERT_TRUE(sealed.ok());
  for (std::size_t at : {std::size_t{0}, std::size_t{30}, sealed->size() - 1}) {
    std::string altered = *sealed;
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    EXPECT_FALSE(mine.unprotect(altered).ok()) << "byte " << at;
  }
  EXPECT_FALSE(mine.unprotect(sealed->substr(0, 39)).ok());

  TempFolder other_home;
  SodiumSecrets other(environment({{"HOME", other_home.path().string()}}), "com.murmex.app");
  ASSERT_TRUE(other.protect("x").ok());  // the other user has a key of their own
  EXPECT_FALSE(other.unprotect(*sealed).ok());
}

TEST_F(SodiumSecretsTest, UnsafeKeyFilesAreRefusedAndKept) {
  struct Case {
    const char* what;
    std::string bytes;
    unsigned mode;
  };
  const Case cases[] = {
      {"readable by the group", std::string(32, 'k'), 0640},
      {"readable by others", std::string(32, 'k'), 0604},
      {"too short", std::string(31, 'k'), 0600},
      {"too long", std::string(33, 'k'), 0600},
      {"empty", std::string(), 0600},
  };
  for (const auto& c : cases) {
    write_file(key_file(), c.bytes, c.mode);
    auto sealed = secrets().protect("secret");
    EXPECT_FALSE(sealed.ok()) << c.what;
    EXPECT_FALSE(secrets().unprotect(std::string(48, 'x')).ok()) << c.what;
    // Replacing the key would make every secret sealed under it unreadable.
    EXPECT_EQ(fs::file_size(key_file()), c.bytes.size()) << c.what;
    EXPECT_EQ(permissions_of(key_file()), c.mode) << c.what;
  }
}

TEST_F(SodiumSecretsTest, SymlinkedKeyFileIsRefused) {
  TempFolder elsewhere;
  write_file(elsewhere.path() / "key", std::string(32, 'k'), 0600);
  fs::create_directories(key_file().parent_path());
  fs::create_symlink(elsewhere.path() / "key", key_file());
  EXPECT_FALSE(secrets().protect("secret").ok());
}

TEST_F(SodiumSecretsTest, ConcurrentFirstUsersSettleOnOneKey) {
  constexpr int kUsers = 8;
  std::vector<std::unique_ptr<SodiumSecrets>> users;
  for (int i = 0; i < kUsers; ++i) users.push_back(std::make_unique<SodiumSecrets>(env_, "com.murmex.app"));
  std::vector<Result<std::string>> sealed(kUsers, Error{"not run"});
  std::vector<std::thread> threads;
  for (int i = 0; i < kUsers; ++i) {
    threads.emplace_back([&, i] { sealed[i] = users[i]->protect("secret " + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kUsers; ++i) {
    ASSERT_TRUE(sealed[i].ok()) << sealed[i].error();
    // Every user opens what every other sealed: they all hold the one key.
    auto opened = users[(i + 1) % kUsers]->unprotect(*sealed[i]);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, "secret " + std::to_string(i));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1);
}

// Where the shipped files are found: the variable, then beside the program,
// then the installed tree; nothing found is an error that names the program.
TEST(InstalledResources, FolderFromTheVariableBesideTheProgramOrTheInstalledTree) {
  TempFolder tmp;
  const fs::path exe = tmp.path() / "bin" / "murmex";
  struct Case {
    const char* name;
    Env env;
    std::vector<fs::path> folders;  // made before the lookup
    std::optional<fs::path> root;   // none: an error is expected
  };
  const Case cases[] = {
      {"variable", {{"MURMEX_RESOURCE_DIR", (tmp.path() / "r").string()}}, {}, tmp.path() / "r"},
      {"relative variable", {{"MURMEX_RESOURCE_DIR", "r"}}, {tmp.path() / "bin" / "resources"}, std::nullopt},
      {"beside", {}, {tmp.path() / "bin" / "resources", tmp.path() / "share/murmex/resources"},
       tmp.path() / "bin"},
      {"installed", {}, {tmp.path() / "share/murmex/resources"}, tmp.path() / "share/murmex"},
      {"nowhere", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp.path() / "bin");
    fs::remove_all(tmp.path() / "share");
    fs::create_directories(exe.parent_path());
    for (const auto& folder : c.folders) fs::create_directories(folder);
    auto desktop = environment(c.env);
    desktop->set_executable_path(exe);
    InstalledResources resources(desktop, desktop);
    auto icon = resources.resolve_resource("resources/tray_idle.png");
    if (!c.root) {
      EXPECT_FALSE(icon.ok());
      continue;
    }
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(*icon, *c.root / "resources/tray_idle.png");
    EXPECT_FALSE(resources.resolve_resource("../outside").ok());
  }
}

TEST(LinuxPlatform, BundleServesEveryInterface) {
  auto env = environment({{"HOME", "/home/u"}, {"LANG", "fr_FR.UTF-8"}});
  Platform platform = make_linux_platform(env, "com.murmex.app");
  ASSERT_TRUE(platform.paths && platform.process && platform.environment && platform.locale && platform.secrets);
  EXPECT_EQ(platform.environment->get("LANG"), "fr_FR.UTF-8");
  EXPECT_EQ(*platform.paths->app_data_dir("com.murmex.app"), "/home/u/.local/share/com.murmex.app");
  EXPECT_EQ(*platform.locale->preferred_ui_languages(), std::vector<std::string>{"fr_FR"});
  EXPECT_TRUE(platform.process->executable_path().ok());
  // The program has no installer of its own here: an update is refused, never reported installed.
  auto installed = platform.update_installer->install({"0.9.4", "Murmex-0.9.4-setup.exe", "MZ", "passive"});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "installing updates is not supported on this platform");
  EXPECT_TRUE(platform.update_installer->target().starts_with("linux-"));
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
