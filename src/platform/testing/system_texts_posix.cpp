#include "platform/testing/system_texts.h"

#include <cerrno>
#include <cstring>

namespace murmex::test_support {

std::string missing_file_text() { return std::strerror(ENOENT); }

std::string missing_folder_text() { return std::strerror(ENOENT); }

}  // namespace murmex::test_support
