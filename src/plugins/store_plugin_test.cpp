// The pages' stores against the program's own files: a name that leads out of
// the pages' stores folder or names a file of the program is refused before
// anything is read, and a store moves aside only a damaged file of that folder.
// The data folder holds a real SQLite database, whose bytes must never change.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/sqlite.h"
#include "common/utf8_path.h"
#include "plugins/testing/plugin_pages.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;
using bridge::ReplyBody;
using test_support::Gate;
using test_support::PluginPages;

// Every file below `folder` with its bytes; links as "-> target".
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto name = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_symlink()) out[name] = "-> " + fs::read_symlink(entry.path()).generic_string();
    else if (entry.is_regular_file()) out[name] = murmex::test_support::read_file(entry.path());
  }
  return out;
}

std::string load_args(std::string_view name) { return nlohmann::json{{"path", name}}.dump(); }

// The main window's pages over a data folder that holds the program's history
// database (real SQLite, with a row in it) and its settings store.
struct StorePages {
  StorePages() {
    auto db = sqlite::Connection::open(history_db);
    EXPECT_TRUE(db.ok()) << db.error();
    if (db.ok()) {
      EXPECT_TRUE(db->exec("CREATE TABLE entries (id INTEGER PRIMARY KEY, text TEXT);"
                           "INSERT INTO entries (text) VALUES ('the only copy of a dictation');")
                      .ok());
    }
    murmex::test_support::write_file(settings, R"({"settings": {"bindings": {}}})");
    database_bytes = murmex::test_support::read_file(history_db);
    EXPECT_TRUE(database_bytes.starts_with(std::string("SQLite format 3\0", 16)));
  }

  ReplyBody load(std::string_view name) const { return pages.call("plugin:store|load", load_args(name)); }
  fs::path stores() const { return pages.app_data / "page_stores"; }

  PluginPages pages{Gate::Program};
  fs::path history_db = pages.app_data / "history.db";
  fs::path settings = pages.app_data / "settings_store.json";
  std::string database_bytes;
};

TEST(PageStores, NamesOutsideTheStoresFolderOrOfTheProgramAreRefusedAndTouchNothing) {
  StorePages s;
  const auto before = folder_contents(s.pages.app_data);
  const auto forbidden = [](std::string_view name) { return "forbidden store path: " + std::string(name); };
  const auto own = [](std::string_view name) { return "the store " + std::string(name) + " is the program's own"; };
  const std::string absolute = utf8_path(s.history_db);
  const std::pair<std::string, std::string> cases[] = {
      {"", forbidden("")},
      {".", forbidden(".")},
      {"..", forbidden("..")},
      {"../history.db", forbidden("../history.db")},
      {"../settings_store.json", forbidden("../settings_store.json")},
      {"notes/../../history.db", forbidden("notes/../../history.db")},
      {"notes\\prefs.json", forbidden("notes\\prefs.json")},
      {absolute, forbidden(absolute)},
      {"C:prefs.json", forbidden("C:prefs.json")},
      {"prefs.json:stream", forbidden("prefs.json:stream")},
      {".prefs.json.lock", forbidden(".prefs.json.lock")},
      {"prefs.json.", forbidden("prefs.json.")},
      {"prefs.json ", forbidden("prefs.json ")},
      {"pre\nfs.json", forbidden("pre\nfs.json")},
      {"settings_store.json", own("settings_store.json")},
      {"Settings_Store.JSON", own("Settings_Store.JSON")},
      {"history.db", own("history.db")},
      {"phrases.db", own("phrases.db")},
      {"usage.db", own("usage.db")},
      {"HISTORY.DB", own("HISTORY.DB")},
      {"history.db-wal", own("history.db-wal")},
      {"usage.db-journal", own("usage.db-journal")},
      {"recordings", "a page's store is a .json file: recordings"},
      {"models", "a page's store is a .json file: models"},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.load(name), ReplyBody::failure(error));
    EXPECT_EQ(s.pages.call("plugin:store|get_store", load_args(name)), ReplyBody::failure(error));
  }
  EXPECT_EQ(folder_contents(s.pages.app_data), before);
  EXPECT_FALSE(fs::exists(s.stores()));
}

// What one call from a page used to do to a database: load it (not JSON: moved
// aside), set a key and save (JSON in its place).
TEST(PageStores, APageStoreIsAFileOfItsOwnFolderBesideTheDatabases) {
  StorePages s;
  auto rid = s.load("history.json");
  ASSERT_TRUE(rid.ok) << rid.text;
  const std::string store = R"({"rid": )" + rid.text;
  EXPECT_EQ(s.pages.call("plugin:store|set", store + R"(, "key": "view", "value": "compact"})"), ReplyBody::success("null"));
  EXPECT_EQ(s.pages.call("plugin:store|save", store + "}"), ReplyBody::success("null"));
  EXPECT_EQ(nlohmann::json::parse(murmex::test_support::read_file(s.stores() / "history.json")),
            nlohmann::json::parse(R"({"view": "compact"})"));
  EXPECT_EQ(murmex::test_support::read_file(s.history_db), s.database_bytes);
  EXPECT_FALSE(fs::exists(s.pages.app_data / "history.json"));
}

TEST(PageStores, ADamagedStoreOfThePagesIsKeptAsideInItsFolder) {
  StorePages s;
  fs::create_directories(s.stores());
  murmex::test_support::write_file(s.stores() / "prefs.json", "{\"view\": \"compact\"");  // cut short
  auto rid = s.load("prefs.json");
  ASSERT_TRUE(rid.ok) << rid.text;
  EXPECT_EQ(s.pages.call("plugin:store|keys", R"({"rid": )" + rid.text + "}"), ReplyBody::success("[]"));
  std::map<std::string, std::string> kept;
  for (const auto& [name, bytes] : folder_contents(s.stores()))
    if (name.starts_with("prefs.unreadable-")) kept[name] = bytes;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->second, "{\"view\": \"compact\"");
  EXPECT_FALSE(fs::exists(s.stores() / "prefs.json"));
  EXPECT_EQ(murmex::test_support::read_file(s.history_db), s.database_bytes);
}

#ifndef _WIN32  // wine makes no symbolic links
// A store follows no link: one that leads to a database would be moved aside
// and written over by the store's next save, one that leads to the settings
// store would hand the page the settings record.
TEST(PageStores, ALinkIsNeverAStoreOfThePages) {
  struct Case {
    std::string name;
    std::string link_target;  // from the stores folder
    bool folder_is_link = false;
    std::string error;
  };
  const Case cases[] = {
      {"prefs.json", "../history.db", false, "the store prefs.json is not a plain file of the pages' stores"},
      {"settings.json", "../settings_store.json", false, "the store settings.json is not a plain file of the pages' stores"},
      {"gone.json", "../nowhere.json", false, "the store gone.json is not a plain file of the pages' stores"},
      {"settings_store.json", "", true, "the store settings_store.json is the program's own"},
      {"prefs.json", "", true, ""},  // the folder's error, with its path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.folder_is_link ? " in a linked folder" : " -> " + c.link_target));
    StorePages s;
    if (c.folder_is_link) {
      fs::create_directory_symlink(s.pages.app_data, s.stores());
    } else {
      fs::create_directories(s.stores());
      fs::create_symlink(c.link_target, s.stores() / c.name);
    }
    const auto before = folder_contents(s.pages.app_data);
    const auto error = c.error.empty() ? "the pages' store folder is not a plain folder: " + s.stores().string() : c.error;
    EXPECT_EQ(s.load(c.name), ReplyBody::failure(error));
    EXPECT_EQ(folder_contents(s.pages.app_data), before);
    EXPECT_EQ(murmex::test_support::read_file(s.history_db), s.database_bytes);
  }
}
#endif

}  // namespace
}  // namespace murmex::plugins
