// The hotkey rows that move to the next or previous field of a phrase
// inserted earlier and that clear the fields still unfilled. A press queues
// the request on the program's live typing worker, so a jump never overtakes
// text still being typed or pasted into the same field; without the worker
// (no transcription service yet) it runs on the application's runtime.
#pragma once

#include <memory>
#include <optional>

#include "delivery/field_injector.h"
#include "shortcuts/handler.h"
#include "text/phrase_expansion.h"

namespace murmex::dictation {

// What the field rows work with: the live typing worker, which types in its
// own delivery state; without it, the delivery state the requests run in.
struct FieldRowServices {
  std::shared_ptr<delivery::FieldInjector> injector;
  std::shared_ptr<delivery::DeliveryState> state;
};

// "next_field" (Next) and "previous_field" (Previous).
std::shared_ptr<shortcuts::ShortcutAction> field_jump_action(text::FieldJumpDirection::Kind kind, FieldRowServices row);
// "clear_fields".
std::shared_ptr<shortcuts::ShortcutAction> clear_fields_action(FieldRowServices row);

}  // namespace murmex::dictation
