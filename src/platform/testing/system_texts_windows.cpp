#include "platform/testing/system_texts.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace murmex::test_support {

std::string missing_file_text() { return platform::windows::system_error_text(ERROR_FILE_NOT_FOUND); }

std::string missing_folder_text() { return platform::windows::system_error_text(ERROR_PATH_NOT_FOUND); }

}  // namespace murmex::test_support
