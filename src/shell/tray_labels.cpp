#include "shell/tray_labels.h"

#include <iterator>
#include <string_view>

namespace murmex::shell {
namespace {

struct Entry {
  std::string_view code;
  std::string_view cancel, check_updates, copy_last_transcript, model, quit, settings, unload_model;
};

// The texts are the "tray" group of the pages' catalogues, turned into rows
// at build time, so the tray and the pages cannot disagree. The Arabic "..."
// labels keep the full stops first in stored order, the Hebrew ones last;
// Japanese alone uses the one-character ellipsis.
constexpr Entry kTable[] = {
#include "shell/tray_labels_table.inc"
};
static_assert(std::size(kTable) == 21, "one row per interface language");

const Entry* find(std::string_view code) {
  for (const auto& entry : kTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

TrayLabels labels_of(const Entry& e) {
  return {std::string(e.cancel), std::string(e.check_updates), std::string(e.copy_last_transcript),
          std::string(e.model),  std::string(e.quit),          std::string(e.settings),
          std::string(e.unload_model)};
}

}  // namespace

TrayLabels lookup_tray_labels(std::string_view code) {
  if (const Entry* exact = find(code)) return labels_of(*exact);
  const auto cut = code.find_first_of("_-");
  if (const Entry* base = find(code.substr(0, cut))) return labels_of(*base);
  return labels_of(*find("en"));
}

}  // namespace murmex::shell
