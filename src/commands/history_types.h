// How the history and usage records look to the pages: their descriptions in
// the command catalogue, from which the pages' typed client is generated.
#pragma once

#include "bridge/reply_json.h"
#include "bridge/type_catalogue.h"
#include "history/history_records.h"
#include "history/usage_queries.h"

namespace murmex::history {

MURMEX_NAMED_TYPE(HistoryEntry, "HistoryEntry");
MURMEX_NAMED_TYPE(PaginatedHistory, "PaginatedHistory");
MURMEX_NAMED_TYPE(HistoryUpdatePayload, "HistoryUpdatePayload");
MURMEX_NAMED_TYPE(UsageSummary, "UsageSummary");
MURMEX_NAMED_TYPE(UsageDay, "UsageDay");
MURMEX_NAMED_TYPE(PhraseUsage, "PhraseUsage");

}  // namespace murmex::history
