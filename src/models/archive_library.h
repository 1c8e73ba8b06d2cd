// libarchive as the extractor reaches it: a table of the entry points it
// calls, filled at the first extraction. The program does not link
// libarchive: it brings a dozen libraries of its own (compressors, XML, a
// second copy of ICU) that every start would map, while only unpacking a
// downloaded model needs them.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include "common/result.h"
#include "platform/dynamic_library.h"

namespace murmex::archive {

struct ArchiveLibrary {
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_read_support_filter_gzip) support_filter_gzip = nullptr;
  decltype(&::archive_read_support_format_tar) support_format_tar = nullptr;
  decltype(&::archive_read_open_FILE) open_file = nullptr;
  decltype(&::archive_read_open_memory) open_memory = nullptr;
  decltype(&::archive_read_next_header) next_header = nullptr;
  decltype(&::archive_read_data) read_data = nullptr;
  decltype(&::archive_error_string) error_string = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&::archive_entry_symlink) entry_symlink = nullptr;
};

// The system's libarchive, as the program would link it.
std::string archive_library_file_name();

// Every entry point the extractor calls, from `library`; an error names the
// first one it does not export.
Result<ArchiveLibrary> resolve_archive_library(const platform::DynamicLibrary& library);

// The system's libarchive, loaded once, on the first call, and kept until the
// process ends. A failure is kept as well: every extraction then fails with
// its text.
Result<const ArchiveLibrary*> archive_library();

}  // namespace murmex::archive
