// The phrase library's page commands, which reply with or read the phrase,
// field-command, import and dictionary-pack records (described by their own
// field tables). Their rows are phrase_command_rows() and dictionary_command_rows()
// (command_groups.h); the work is the phrase library's.
#pragma once

#include "phrases/dictionary_packs.h"
#include "phrases/field_command_settings.h"
#include "phrases/phrase_check.h"
#include "phrases/phrase_import.h"
#include "phrases/phrase_store.h"
#include "settings/field_commands.h"
