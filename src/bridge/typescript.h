// The pages' typed client, written from the command catalogue and the typed
// events at build time: one method per command (camelCase name, positional
// parameters sent under their camelCase keys), a type per named type, and a
// typed listener per typed event. Generated, never edited, so the pages and
// the native table cannot drift.
#pragma once

#include <string>

#include "bridge/command_table.h"
#include "bridge/events.h"

namespace murmex::bridge {

// The TypeScript module text. `events` may be null when no typed events exist.
std::string typescript_client(const CommandTable& commands, const TypedEvents* events);

}  // namespace murmex::bridge
