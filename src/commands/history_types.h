// How the history change notice looks to the pages. The history and usage
// records are described by their own field tables.
#pragma once

#include "bridge/reply_json.h"
#include "bridge/type_catalogue.h"
#include "history/history_records.h"
#include "history/usage_queries.h"

namespace murmex::history {

MURMEX_NAMED_TYPE(HistoryUpdatePayload, "HistoryUpdatePayload");

}  // namespace murmex::history
