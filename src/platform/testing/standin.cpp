#include "platform/testing/standin.h"

#include <fstream>
#include <stdexcept>

#include "platform/dynamic_library.h"

namespace murmex::test_support {

namespace fs = std::filesystem;

fs::path standin_library_path() { return MURMEX_TRANSCRIBE_STANDIN_PATH; }

fs::path install_standin(const fs::path& folder, std::string_view config) {
  fs::create_directories(folder);
  const fs::path copy = folder / platform::shared_library_file_name("transcribe");
  fs::copy_file(standin_library_path(), copy, fs::copy_options::overwrite_existing);
  std::ofstream out(folder / "transcribe_standin.conf", std::ios::binary | std::ios::trunc);
  out << config;
  if (!out) throw std::runtime_error("cannot write the stand-in configuration in " + folder.string());
  return copy;
}

GgufWriter scripted_model(std::string_view architecture) {
  GgufWriter model;
  model.set_string(standin_keys::kArchitecture, architecture);
  return model;
}

}  // namespace murmex::test_support
