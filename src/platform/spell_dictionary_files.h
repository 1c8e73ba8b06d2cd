// Where the system back end finds the English dictionary's two files.
#pragma once

#include <filesystem>

namespace murmex::platform {

struct SpellDictionaryFiles {
  std::filesystem::path affix;  // en_US.aff
  std::filesystem::path words;  // en_US.dic
};

// Linux: the system's (Debian's hunspell-en-us). Windows has no system
// dictionary of this kind: the program's resource folder ("resources/hunspell").
SpellDictionaryFiles english_dictionary_files();

}  // namespace murmex::platform
