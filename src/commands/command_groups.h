// The command rows of each group of page commands. A group's rows live in
// its own source file beside its implementations; program_command_rows()
// (command_table.cpp) joins them into the one table.
#pragma once

#include <span>

#include "bridge/command_table.h"

namespace murmex::commands {

// Hotkey bindings, key recording, the keyboard implementation and the log level.
std::span<const bridge::CommandRow> shortcut_rows();
// The settings page's one-setting commands, the compute choices, and the
// start of keyboard input synthesis.
std::span<const bridge::CommandRow> settings_rows();

// Audio devices, sounds, the microphone, paths and the settings record.
std::span<const bridge::CommandRow> audio_and_settings_rows();
// Speech models: the list, downloads, deletion, the selection, licences.
std::span<const bridge::CommandRow> model_command_rows();
// The phrase editor, spoken field commands and phrase-pack import.
std::span<const bridge::CommandRow> phrase_command_rows();
// Dictionary packs and the user's own words.
std::span<const bridge::CommandRow> dictionary_command_rows();
// The typed-expansion monitor.
std::span<const bridge::CommandRow> delivery_rows();

// Typing and punctuation settings, the clean-up preview and analysis, the
// clean-up preferences and the review card.
std::span<const bridge::CommandRow> text_rows();

// Post-processing providers, prompts and the custom words.
std::span<const bridge::CommandRow> post_process_rows();
// The assistant: transforms, documents, chat and the local language models.
std::span<const bridge::CommandRow> assistant_rows();
// Chat dictation: speech to text for the text boxes of the pages.
std::span<const bridge::CommandRow> chat_dictation_rows();

}  // namespace murmex::commands
