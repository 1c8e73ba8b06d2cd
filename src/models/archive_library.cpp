#include "models/archive_library.h"

namespace murmex::archive {

std::string archive_library_file_name() { return platform::system_library_file_name("archive", "13"); }

Result<ArchiveLibrary> resolve_archive_library(const platform::DynamicLibrary& library) {
  using platform::find_function;
  ArchiveLibrary la;
  const Status resolved[] = {
      find_function(library, "archive_read_new", la.read_new),
      find_function(library, "archive_read_free", la.read_free),
      find_function(library, "archive_read_support_filter_gzip", la.support_filter_gzip),
      find_function(library, "archive_read_support_format_tar", la.support_format_tar),
      find_function(library, "archive_read_open_FILE", la.open_file),
      find_function(library, "archive_read_open_memory", la.open_memory),
      find_function(library, "archive_read_next_header", la.next_header),
      find_function(library, "archive_read_data", la.read_data),
      find_function(library, "archive_error_string", la.error_string),
      find_function(library, "archive_entry_pathname", la.entry_pathname),
      find_function(library, "archive_entry_filetype", la.entry_filetype),
      find_function(library, "archive_entry_hardlink", la.entry_hardlink),
      find_function(library, "archive_entry_symlink", la.entry_symlink),
  };
  return platform::complete_table(la, resolved);
}

Result<const ArchiveLibrary*> archive_library() {
  static const auto* const loaded =
      platform::load_system_library_for_good("libarchive", archive_library_file_name(), &resolve_archive_library);
  return platform::table_once(loaded);
}

}  // namespace murmex::archive
