#include "engines/native/transcribe_library.h"

#include <fmt/core.h>

#include "common/utf8_path.h"
#include "engines/native/native_text.h"

namespace murmex::engines::native {

std::string version_base(std::string_view version) {
  std::size_t end = 0;
  while (end < version.size() && (version[end] == '.' || (version[end] >= '0' && version[end] <= '9'))) ++end;
  while (end > 0 && version[end - 1] == '.') --end;
  return std::string(version.substr(0, end));
}

Status check_binding_version(const char* library_version) {
  // The full text goes into the message as it came, made printable.
  const std::string full = library_version != nullptr ? native_text(library_version) : std::string();
  if (version_base(full) == version_base(kBindingVersion)) return {};
  return make_error(
      "loaded transcribe library is {}, but these bindings were generated for {} (base versions must match pre-1.0)",
      full, kBindingVersion);
}

Result<std::shared_ptr<TranscribeLibrary>> TranscribeLibrary::open(platform::DynamicLibraryLoader& loader,
                                                                  const std::filesystem::path& path) {
  auto library = loader.open(path);
  if (!library) return std::move(library).take_error();
  TranscribeApi api;
#define MURMEX_TRANSCRIBE_RESOLVE(name)                                            \
  api.name = reinterpret_cast<decltype(api.name)>((*library)->find_symbol(#name)); \
  if (api.name == nullptr) return make_error("{} does not export {}", utf8_path(path), #name);
  MURMEX_TRANSCRIBE_FUNCTIONS(MURMEX_TRANSCRIBE_RESOLVE)
#undef MURMEX_TRANSCRIBE_RESOLVE
  return std::make_shared<TranscribeLibrary>(api, std::shared_ptr<const void>(std::move(*library)));
}

TranscribeLibrary::TranscribeLibrary(TranscribeApi api, std::shared_ptr<const void> keep_alive)
    : api_(api), keep_alive_(std::move(keep_alive)) {}

NativeStatus TranscribeLibrary::check_library_version() const {
  std::call_once(version_once_, [this] { version_status_ = check_binding_version(api_.transcribe_version()); });
  if (!version_status_) return TranscribeCppError(TranscribeCppErrorKind::VersionMismatch, version_status_.error());
  return {};
}

}  // namespace murmex::engines::native
