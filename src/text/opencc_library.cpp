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
  return platform::complete_table(cc, resolved);
}

Result<const OpenccLibrary*> opencc_library() {
  static const auto* const loaded =
      platform::load_system_library_for_good("OpenCC", opencc_library_file_name(), &resolve_opencc_library);
  return platform::table_once(loaded);
}

}  // namespace murmex::text
