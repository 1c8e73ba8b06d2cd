// Feeds arbitrary bytes as the store file: loading must never crash, whatever
// is not a JSON object must be kept aside byte for byte, a file taken as it is
// must give its values, and the next write must keep every key the file held.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "app_context/kv_store.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = fs::temp_directory_path() / ("murmex_store_fuzz_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "settings_store.json";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary) << bytes;

  auto clock = std::make_shared<murmex::ManualClock>();
  auto store = murmex::KeyValueStore::load(path, clock);
  const auto original = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  std::size_t backups = 0;
  for (auto& entry : fs::directory_iterator(dir)) {
    if (!entry.path().filename().string().starts_with("settings_store.unreadable-")) continue;
    ++backups;
    check(read_file(entry.path()) == bytes);
  }
  check(backups <= 1);
  if (bytes.empty()) check(backups == 0);
  if (!original.is_object() && !bytes.empty()) check(backups == 1);
  // A stricter reader may refuse (and keep aside) what this parser takes.
  const bool taken = original.is_object() && backups == 0;
  if (taken) {
    for (const auto& [key, value] : original.items()) check(store->get(key) == value);
  }

  store->set("fuzz", 1);
  check(store->flush().ok());
  auto written = nlohmann::json::parse(read_file(path), nullptr, false);
  check(written.is_object() && written["fuzz"] == 1);
  if (taken) {
    for (const auto& [key, value] : original.items()) {
      if (key != "fuzz") check(written[key] == value);
    }
  }
  return 0;
}
