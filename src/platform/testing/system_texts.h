// The system's own words for the failures tests provoke, for expected
// messages that quote them (each system words them its own way, and wine not
// quite as Windows does).
#pragma once

#include <string>

namespace murmex::test_support {

// Why a file that is not there could not be opened: "No such file or
// directory" on POSIX systems, the system's message text on Windows.
std::string missing_file_text();
// Why a file in a folder that is not there could not be made: on Windows a
// missing path, not a missing file, and worded apart.
std::string missing_folder_text();

}  // namespace murmex::test_support
