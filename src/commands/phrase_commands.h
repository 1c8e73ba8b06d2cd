// The phrase library's page commands: the type descriptions of the phrase,
// field-command, import and dictionary-pack records they reply with or read.
// Their rows are phrase_command_rows() and dictionary_command_rows()
// (command_groups.h); the work is the phrase library's.
#pragma once

#include "bridge/type_catalogue.h"
#include "phrases/dictionary_packs.h"
#include "phrases/field_command_settings.h"
#include "phrases/phrase_check.h"
#include "phrases/phrase_import.h"
#include "phrases/phrase_store.h"
#include "settings/field_commands.h"

namespace murmex::phrases {

MURMEX_NAMED_TYPE(PhraseRecord, "PhraseRecord");
MURMEX_NAMED_TYPE(PhraseIssue, "PhraseIssue");
MURMEX_NAMED_TYPE(PhraseIssueSeverity, "PhraseIssueSeverity");
MURMEX_NAMED_TYPE(PhraseIssueKind, "PhraseIssueKind");
MURMEX_NAMED_TYPE(FieldCommandsCheck, "FieldCommandsCheck");
MURMEX_NAMED_TYPE(FieldCommandIssue, "FieldCommandIssue");
MURMEX_NAMED_TYPE(FieldCommandSeverity, "FieldCommandSeverity");
MURMEX_NAMED_TYPE(FieldCommandIssueKind, "FieldCommandIssueKind");
MURMEX_NAMED_TYPE(PendingPhraseImport, "PendingPhraseImport");
MURMEX_NAMED_TYPE(PhraseImportPreview, "PhraseImportPreview");
MURMEX_NAMED_TYPE(ImportPreviewItem, "ImportPreviewItem");
MURMEX_NAMED_TYPE(ImportConflict, "ImportConflict");
MURMEX_NAMED_TYPE(ImportOrigin, "ImportOrigin");
MURMEX_NAMED_TYPE(ImportChoice, "ImportChoice");
MURMEX_NAMED_TYPE(ImportAction, "ImportAction");
MURMEX_NAMED_TYPE(ImportOutcome, "ImportOutcome");
MURMEX_NAMED_TYPE(DictionaryPackInfo, "DictionaryPackInfo");

}  // namespace murmex::phrases

namespace murmex::settings {
// Travels as "next" or "previous".
MURMEX_NAMED_TYPE(FieldDirection, "FieldCommandDirection");
}  // namespace murmex::settings
