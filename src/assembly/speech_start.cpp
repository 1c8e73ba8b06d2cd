#include "assembly/speech_start.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/dynamic_library.h"
#include "transcription/compute_device.h"

namespace murmex::assembly {
namespace {

constexpr std::string_view kSpeechStartLogTarget = "murmex_app_lib::cli";

}  // namespace

std::shared_ptr<engines::native::TranscribeLibrary> open_speech_library(const platform::ProcessInfo& process) {
  auto exe = process.executable_path();
  if (!exe) {
    LOG_WARN(kSpeechStartLogTarget, "Cannot find the speech library: {}", exe.error());
    return nullptr;
  }
  // Beside the executable, else in the program's resource folder.
  std::vector<std::filesystem::path> folders = platform::program_library_folders();
  if (folders.empty() || folders.front() != exe->parent_path()) folders.insert(folders.begin(), exe->parent_path());
  auto path = platform::find_program_library(platform::shared_library_file_name("transcribe"), folders);
  if (!path) {
    LOG_WARN(kSpeechStartLogTarget, "Speech library not loaded: {}", path.error());
    return nullptr;
  }
  auto library = engines::native::TranscribeLibrary::open(*platform::system_library_loader(), *path);
  if (!library) {
    LOG_WARN(kSpeechStartLogTarget, "Speech library not loaded: {}", library.error());
    return nullptr;
  }
  return std::move(library).value();
}

std::vector<engines::native::BackendDevice> start_speech_backends(const AppHandle& app,
                                                                  const engines::native::TranscribeLibrary* library) {
  std::vector<engines::native::BackendDevice> devices;
  if (library != nullptr) devices = engines::native::init_transcribe_cpp_backends(*library);
  transcription::apply_accelerator_settings(app);
  return devices;
}

}  // namespace murmex::assembly
