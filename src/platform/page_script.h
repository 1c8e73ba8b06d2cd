// The page side of the call channel, the same for every web engine: the
// script every page of the program's own gets before its own scripts run,
// and the snippets the shell evaluates in a page to answer a call or deliver
// an event. Text from the program reaches the page only as JavaScript string
// literals that the page parses, never as code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace murmex::platform {

// Defines window.__MURMEX_IPC__ with invoke(command, args) -> Promise,
// listen(event, handler) -> Promise<unlisten> and channel(id, onMessage) ->
// close(), which hands every message the program sends to channel `id` (a
// page's own number, written in a call's arguments as "__CHANNEL__:<id>";
// page_relay.h) to onMessage as it arrives, numbered frame and end marker
// alike: putting them in order is the page's. A call is posted as
// {id, command, body, raw}: body is the arguments as JSON text, or the bytes
// of an ArrayBuffer / typed array in base64 with raw set, to the object the
// JavaScript expression `channel` names, through its postMessage. A
// document that is not one of the program's own pages (is_own_page_address)
// gets nothing, wherever the engine runs the script.
std::string page_script(std::string_view channel);

// `text` as a double-quoted JavaScript string literal, safe for any bytes.
std::string js_string_literal(std::string_view text);

// Settles the call `id`: resolved with the parsed `json` when `ok`, else
// rejected with it.
std::string reply_script(std::uint64_t id, bool ok, std::string_view json);

// Hands {event, payload} to the page's listeners of `event`; for a channel's
// name, the payload alone to that channel.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace murmex::platform
