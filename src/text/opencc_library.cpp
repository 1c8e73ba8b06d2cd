#include "text/opencc_library.h"

namespace murmex::text {

std::string opencc_library_file_name() { return platform::system_library_file_name("opencc", "1.1"); }

Result<OpenccLibrary> resolve_opencc_library(const platform::DynamicLibrary& library) {
  using platform::find_function;
  OpenccLibrary cc;
  const Status resolved[] = {
      find_function(library, "opencc_open", cc.open),
      find_function(library, "opencc_close", cc.close),
      find_function(library, "opencc_convert_utf8", cc.convert_utf8),
      find_function(library, "opencc_convert_utf8_free", cc.convert_utf8_free),
      find_function(library, "opencc_error", cc.error),
  };
  for (const Status& entry : resolved) {
    if (!entry) return Error{entry.error()};
  }
  return cc;
}

Result<const OpenccLibrary*> opencc_library() {
  // The table outlives the static destructors, as a conversion may still
  // run on another thread at exit.
  static const auto* const loaded = new Result<OpenccLibrary>([]() -> Result<OpenccLibrary> {
    auto cc = platform::load_system_library(opencc_library_file_name(), &resolve_opencc_library);
    if (!cc) return make_error("OpenCC is not available: {}", cc.error());
    return cc;
  }());
  if (!*loaded) return Error{loaded->error()};
  return &**loaded;
}

}  // namespace murmex::text
