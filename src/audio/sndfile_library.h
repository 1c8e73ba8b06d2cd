// libsndfile as the sound decoder reaches it: a table of the entry points it
// calls, filled when the first sound is decoded. The program does not link
// libsndfile, whose codecs (FLAC, Vorbis, Opus, MP3) every start would map
// while only the feedback sounds use them.
#pragma once

#include <sndfile.h>

#include <string>

#include "common/result.h"
#include "platform/dynamic_library.h"

namespace murmex::audio {

struct SndfileLibrary {
  decltype(&::sf_open_virtual) open_virtual = nullptr;
  decltype(&::sf_close) close = nullptr;
  decltype(&::sf_readf_float) readf_float = nullptr;
  decltype(&::sf_error) error = nullptr;
  decltype(&::sf_strerror) strerror = nullptr;
};

// The system's libsndfile, as the program would link it.
std::string sndfile_library_file_name();

// Every entry point the decoder calls, from `library`; an error names the
// first one it does not export.
Result<SndfileLibrary> resolve_sndfile_library(const platform::DynamicLibrary& library);

// The system's libsndfile, loaded once, on the first call, and kept until the
// process ends; a failure is kept as well.
Result<const SndfileLibrary*> sndfile_library();

}  // namespace murmex::audio
