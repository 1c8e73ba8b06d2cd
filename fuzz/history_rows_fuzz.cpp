// Feeds arbitrary bytes to what the history reads from files it does not
// control: a history.db row of any storage classes (an in-memory database
// whose nine cells the bytes choose), and a file name from the database or a
// page, which must either be refused or stay one name inside the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "history/history_store.h"

namespace {

using murmex::sqlite::Connection;

void check_name(std::string_view name) {
  const std::filesystem::path dir = "/recordings";
  auto path = murmex::history::recording_path(dir, name);
  if (!path) return;
  if (path->parent_path() != dir || path->filename().string() != name) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_name(bytes);

  static Connection* db = [] {
    auto opened = Connection::open(":memory:");
    if (!opened) std::abort();
    return new Connection(std::move(opened).value());
  }();
  // One cell per leading byte: its low bits pick the storage class, the rest
  // of the input is the text or blob, its bits the integer.
  std::string select = "SELECT ";
  const char* names[] = {"id", "file_name", "timestamp", "saved", "title", "transcription_text",
                         "post_processed_text", "post_process_prompt", "post_process_requested"};
  for (int i = 0; i < 9; ++i) {
    const unsigned kind = i < static_cast<int>(size) ? data[i] % 5 : 0;
    if (i) select += ", ";
    switch (kind) {
      case 0: select += "NULL"; break;
      case 1: select += "?" + std::to_string(i + 1) + " + 0"; break;
      case 2: select += "CAST(?" + std::to_string(i + 1) + " AS REAL)"; break;
      case 3: select += "?" + std::to_string(i + 1); break;
      default: select += "CAST(?" + std::to_string(i + 1) + " AS BLOB)"; break;
    }
    select += " AS ";
    select += names[i];
  }
  auto stmt = db->prepare(select);
  if (!stmt) std::abort();
  const std::string_view rest = size > 9 ? bytes.substr(9) : std::string_view();
  for (int i = 1; i <= 9; ++i) {
    if (i == 1 || i == 3 || i == 4 || i == 9) {
      std::int64_t v = 0;
      for (std::size_t k = 0; k < rest.size() && k < 8; ++k) v = (v << 8) | static_cast<unsigned char>(rest[k]);
      (void)stmt->bind(i, v);
    } else {
      (void)stmt->bind(i, rest);
    }
  }
  auto row = stmt->step();
  if (!row || !*row) std::abort();
  auto entry = murmex::history::history_row_to_entry(*stmt);
  if (entry) check_name(entry->file_name);
  return 0;
}
