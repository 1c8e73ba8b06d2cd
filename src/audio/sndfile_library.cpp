#include "audio/sndfile_library.h"

namespace murmex::audio {

std::string sndfile_library_file_name() { return platform::system_library_file_name("sndfile", "1"); }

Result<SndfileLibrary> resolve_sndfile_library(const platform::DynamicLibrary& library) {
  using platform::find_function;
  SndfileLibrary sf;
  const Status resolved[] = {
      find_function(library, "sf_open_virtual", sf.open_virtual), find_function(library, "sf_close", sf.close),
      find_function(library, "sf_readf_float", sf.readf_float),   find_function(library, "sf_error", sf.error),
      find_function(library, "sf_strerror", sf.strerror),
  };
  return platform::complete_table(sf, resolved);
}

Result<const SndfileLibrary*> sndfile_library() {
  static const auto* const loaded =
      platform::load_system_library_for_good("libsndfile", sndfile_library_file_name(), &resolve_sndfile_library);
  return platform::table_once(loaded);
}

}  // namespace murmex::audio
