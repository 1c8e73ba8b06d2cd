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
  for (const Status& entry : resolved) {
    if (!entry) return Error{entry.error()};
  }
  return sf;
}

Result<const SndfileLibrary*> sndfile_library() {
  // The table outlives the static destructors, as a sound may still be
  // decoded on another thread at exit.
  static const auto* const loaded = new Result<SndfileLibrary>([]() -> Result<SndfileLibrary> {
    auto sf = platform::load_system_library(sndfile_library_file_name(), &resolve_sndfile_library);
    if (!sf) return make_error("libsndfile is not available: {}", sf.error());
    return sf;
  }());
  if (!*loaded) return Error{loaded->error()};
  return &**loaded;
}

}  // namespace murmex::audio
