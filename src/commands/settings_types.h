// The settings record reaches the pages only through the settings writer,
// which masks the API keys. The record and its value types are described by
// their own field tables and name lists.
#pragma once

#include "bridge/reply_json.h"
#include "bridge/type_catalogue.h"
#include "brand/writing_mode.h"
#include "settings/app_settings.h"

namespace murmex::bridge {
// The record reaches the pages only through the settings writer, which masks
// the API keys (WrittenJson<AppSettings>): a reply of the plain record would
// carry them, so it does not compile.
template <>
struct ReplyJson<settings::AppSettings>;
}  // namespace murmex::bridge
