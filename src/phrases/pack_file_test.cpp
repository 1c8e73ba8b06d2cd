#include "phrases/pack_file.h"

#include <fstream>

#include <gtest/gtest.h>

#include "phrases/testing/phrase_harness.h"
#include "common/utf8_path.h"
#include "platform/sim/sim_file_dialog.h"
#include "platform/testing/system_texts.h"

namespace murmex::phrases {
namespace {

using testing::pack_document;
using testing::pack_of;
using testing::PhraseHarness;

void write_pack_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

template <typename T>
std::string outcome(const ImportResult<T>& result) {
  if (!result) return result.error().text();
  return "ok";
}

TEST(PackFile, DialogExtensions) {
  EXPECT_EQ(pack_dialog_extensions({".murmex.json"}), (std::vector<std::string>{"json"}));
  EXPECT_EQ(pack_dialog_extensions({".a.json", "txt", ".json", "x.", ".TXT"}),
            (std::vector<std::string>{"json", "txt", "TXT"}));
}

TEST(PackFile, ReadingRules) {
  test_support::ScratchDir dir;
  const std::string pack = pack_document(pack_of("p", {"a"}));
  struct Case {
    std::string name;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"plain.json", pack, "ok"},
      {"bom.json", "\xEF\xBB\xBF" + pack, "ok"},
      {"exact.json", std::string(MAX_PACK_BYTES, ' '), "ok"},
      {"over.json", std::string(MAX_PACK_BYTES + 1, ' '), "import:too_large|file is 262145 bytes (max 262144)"},
      {"utf16.json", std::string("\xFF\xFE{\0}\0", 6), "import:bad_encoding|file is not UTF-8"},
      {"latin1.json", "{\"x\":\"caf\xE9\"}", "import:bad_encoding|file is not UTF-8"},
  };
  for (const auto& c : cases) {
    write_pack_bytes(dir / c.name, c.bytes);
    EXPECT_EQ(outcome(read_pack_document(dir / c.name)), c.expected) << c.name;
  }
  EXPECT_EQ(*read_pack_document(dir / "bom.json"), pack);

  std::filesystem::create_directory(dir / "folder.json");
  const auto missing = utf8_path(dir / "missing.json"), folder = utf8_path(dir / "folder.json");
  std::vector<std::pair<std::filesystem::path, std::string>> refused = {
      {path_from_utf8(missing), "import:bad_pack|could not read the file (cannot open " + missing + ": " +
                                    test_support::missing_file_text() + ")"},
      {path_from_utf8(folder), "import:bad_pack|could not read the file (" + folder + " is not a regular file)"},
  };
#ifndef _WIN32
  // Windows has neither FIFOs in its file system nor /dev.
  ASSERT_TRUE(test_support::make_fifo(dir / "fifo.json"));
  const auto fifo = utf8_path(dir / "fifo.json");
  refused.push_back({fifo, "import:bad_pack|could not read the file (" + fifo + " is not a regular file)"});
  refused.push_back({"/dev/zero", "import:bad_pack|could not read the file (/dev/zero is not a regular file)"});
#endif
  for (const auto& [path, expected] : refused) EXPECT_EQ(outcome(read_pack_document(path)), expected) << path;
}

TEST(PackFile, PickParksAndPreviewsOrLeavesTheStateAlone) {
  PhraseHarness h;
  PhraseImportState state;
  platform::sim::SimFileDialog dialog;
  const std::vector<std::string> accepted = {".murmex.json"};

  dialog.answer(std::nullopt);
  auto dismissed = pick_phrase_import_file(dialog, state, h.manager(), "Import", "Phrase packs", accepted);
  ASSERT_TRUE(dismissed);
  EXPECT_FALSE(*dismissed);
  EXPECT_EQ(dialog.last_shown()->extensions, (std::vector<std::string>{"json"}));
  EXPECT_EQ(dialog.last_shown()->title, "Import");

  const auto path = h.data_dir() / "cardio.murmex.json";
  write_pack_bytes(path, pack_document(pack_of("cardio", {"thanks", "new"})));
  dialog.answer(platform::PickedItem{path, {}});
  auto picked = pick_phrase_import_file(dialog, state, h.manager(), "Import", "Phrase packs", accepted);
  ASSERT_TRUE(picked) << picked.error();
  ASSERT_TRUE(*picked);
  EXPECT_EQ((*picked)->origin, ImportOrigin::File);
  EXPECT_TRUE((*picked)->items[0].conflict);  // the starter pack holds "thanks"
  auto pending = get_pending_phrase_import(state, h.manager());
  EXPECT_EQ(pending->preview->token, (*picked)->token);
  EXPECT_FALSE(pending->error);

  write_pack_bytes(h.data_dir() / "other.json", "{\"not\":\"a pack\"}");
  dialog.answer(platform::PickedItem{h.data_dir() / "other.json", {}});
  auto refused = pick_phrase_import_file(dialog, state, h.manager(), "Import", "Phrase packs", accepted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("import:bad_pack|not a phrase pack (unknown field `not`", 0), 0u) << refused.error();
  EXPECT_EQ(get_pending_phrase_import(state, h.manager())->preview->pack_id, "cardio");  // still parked

  dialog.answer(platform::PickedItem{std::nullopt, "content://elsewhere/x"});
  EXPECT_EQ(pick_phrase_import_file(dialog, state, h.manager(), "Import", "Phrase packs", accepted).error(),
            "the selected item is not a local file: content://elsewhere/x");
}

}  // namespace
}  // namespace murmex::phrases
