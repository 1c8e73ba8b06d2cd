// Another application's text, as the accessibility tree reports it, through
// every field request of the accessibility worker and through keystroke plans
// on it: no crash, a selection always lies inside the text, and plans land on
// their target. The first byte picks the request, the next two the caret; the
// rest are UTF-16 units (unpaired surrogates included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/unicode.h"
#include "delivery/field_navigation.h"
#include "delivery/uia_worker.h"
#include "platform/sim/sim_ui_automation.h"
#include "text/field_markers.h"

using namespace murmex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t pick = data[0];
  std::size_t caret = data[1] | (static_cast<std::size_t>(data[2]) << 8);
  std::u16string text;
  for (std::size_t i = 3; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  caret = text.empty() ? 0 : caret % (text.size() + 1);

  platform::sim::SimUiAutomation uia;
  uia.set_text16(text, caret, caret);
  uia.set_caret_in_selection(pick & 0x10);
  auto session = uia.open_session(delivery::kUiaProviderTimeoutMs);
  if (!session.ok()) std::abort();
  delivery::UiaRequest requests[] = {
      delivery::UiaRequest::jump(false),        delivery::UiaRequest::jump(true),
      delivery::UiaRequest::first_of_insert(pick >> 5), delivery::UiaRequest::first_in_document(),
      delivery::UiaRequest::count_in_document(),
  };
  const auto& request = requests[pick % 5];
  auto answer = delivery::answer_uia_request(**session, request);
  auto [lo, hi] = uia.selection();
  if (lo > hi || hi > text.size()) std::abort();
  const std::u32string chars = unicode::utf16_to_code_points(text);
  const auto markers = text::parse_field_markers(chars);
  if (answer.ok() && answer->kind == delivery::UiaReply::Kind::Count && answer->count != markers.size()) std::abort();

  // A plan from the caret (in characters) to each marker lands on it.
  const std::size_t at = std::min<std::size_t>(caret, chars.size());
  for (const auto& marker : markers) {
    auto plan = delivery::plan_field_keys(at, at, marker);
    if (!plan) continue;
    std::u32string model = chars;
    auto moved = delivery::simulate_field_keys(model, at, at, *plan);
    if (!moved || *moved != marker) std::abort();
  }
  return 0;
}
