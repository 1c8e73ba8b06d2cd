// The program's events as the pages receive them: every name of
// platform::PageEvents with its payload's type, from which the pages' client
// types each event, and the typed events among them, whose records the type
// registry holds.
#pragma once


#include "bridge/events.h"

namespace murmex::commands {

// The page events, in the order of platform::PageEvents::kAll (checked when
// this is compiled).
const bridge::TypedEvents& program_typed_events();

}  // namespace murmex::commands
