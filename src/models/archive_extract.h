// Unpacking gzip-compressed tar archives with libarchive, confined to the
// destination folder: an entry whose path is absolute or climbs with "..", a
// device file, a FIFO or socket, a link whose target is absolute or climbs, a
// hard link to something outside the archive's own files, and any write
// through a symbolic link are never carried out; such entries are skipped.
// Where the system makes no symbolic links (Windows without the privilege), a
// link to a file already unpacked becomes a copy of it.
// Files and folders unpacked are open to the current user only, whatever
// modes the archive gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_token.h"
#include "common/result.h"

namespace murmex::archive {

struct ExtractReport {
  std::size_t files = 0;
  std::size_t directories = 0;
  std::size_t links = 0;
  // One line per entry that was not written, saying why.
  std::vector<std::string> skipped;
};

// Bounds on what one archive may unpack to, so that a small archive cannot
// fill the disk or the folder.
struct ExtractLimits {
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();    // the contents of all files together
  std::uint64_t max_entries = std::numeric_limits<std::uint64_t>::max();  // members, skipped ones included
};

// Unpacks `archive` (gzip + tar) into the existing folder `destination`. The
// error text is libarchive's description of broken data, the file system's
// text of a failed write, or the limit the archive went past; a cancelled
// unpack fails with "extraction cancelled". What was written before a failure
// stays; the caller removes the folder.
Result<ExtractReport> extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                     const CancelToken* cancel = nullptr, ExtractLimits limits = {});

// The same from bytes in memory.
Result<ExtractReport> extract_tar_gz_bytes(std::string_view bytes, const std::filesystem::path& destination);

// An archive member's path as the components it may be written under, or an
// error when it is absolute, climbs with "..", names a drive or is empty.
// "/" and "\" both separate components; "." components and empty ones vanish.
Result<std::vector<std::string>> confined_components(std::string_view member_path);

}  // namespace murmex::archive
