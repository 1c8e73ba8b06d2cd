#include "platform/page_script.h"

#include <fmt/format.h>

#include "common/json_text.h"
#include "platform/page_navigation.h"
#include "platform/page_relay.h"

namespace murmex::platform {

namespace {

// Frozen and non-writable, so page code cannot swap the channel's internals.
constexpr const char* kPageScript = R"JS((() => {
  if (window.__MURMEX_IPC__) return;
  const OWN_ORIGIN = @OWN_ORIGIN@;
  const href = String(window.location.href);
  if (!href.startsWith(OWN_ORIGIN) || !['', '/', '?', '#'].includes(href.charAt(OWN_ORIGIN.length))) return;
  const CHANNEL_PREFIX = @CHANNEL_PREFIX@;
  const channel = @CHANNEL@;
  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextListener = 1;
  const base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const parsed = (json) => {
    try { return JSON.parse(json); } catch (e) { return json; }
  };
  const ipc = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        let message;
        try {
          if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
            const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
            message = {id, command: String(command), body: base64(bytes), raw: true};
          } else {
            message = {id, command: String(command), body: JSON.stringify(args === undefined ? {} : args), raw: false};
          }
        } catch (e) {
          reject(e);
          return;
        }
        pending.set(id, {resolve, reject});
        channel.postMessage(message);
      });
    },
    listen(event, handler) {
      const id = nextListener++;
      let forEvent = listeners.get(event);
      if (!forEvent) listeners.set(event, forEvent = new Map());
      forEvent.set(id, handler);
      return Promise.resolve(() => { forEvent.delete(id); });
    },
    channel(id, onMessage) {
      const key = Number(id);
      const handler = (message) => onMessage(message);
      channels.set(key, handler);
      return () => { if (channels.get(key) === handler) channels.delete(key); };
    },
  };
  Object.defineProperty(ipc, '__reply', {value: (id, ok, json) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(parsed(json));
  }});
  Object.defineProperty(ipc, '__emit', {value: (event, json) => {
    if (event.startsWith(CHANNEL_PREFIX)) {
      const onMessage = channels.get(Number(event.slice(CHANNEL_PREFIX.length)));
      if (!onMessage) return;
      try { onMessage(parsed(json)); } catch (e) { console.error(e); }
      return;
    }
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    const payload = parsed(json);
    for (const handler of [...forEvent.values()]) {
      try { handler({event, payload}); } catch (e) { console.error(e); }
    }
  }});
  Object.defineProperty(window, '__MURMEX_IPC__', {value: Object.freeze(ipc), writable: false, configurable: false});
})();)JS";

}  // namespace

std::string page_script(std::string_view channel) {
  std::string text = kPageScript;
  const auto fill = [&](std::string_view slot, std::string_view with) {
    text.replace(text.find(slot), slot.size(), with);
  };
  fill("@OWN_ORIGIN@", js_string_literal(kOwnPageOrigin));
  fill("@CHANNEL_PREFIX@", js_string_literal(kChannelPrefix));
  fill("@CHANNEL@", channel);
  return text;
}

std::string js_string_literal(std::string_view text) {
  std::string json;
  json::append_json_string(json, text);
  // A JSON string is a JavaScript string literal except for the two line
  // separators, which older engines end a literal at.
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

std::string reply_script(std::uint64_t id, bool ok, std::string_view json) {
  return fmt::format("window.__MURMEX_IPC__&&window.__MURMEX_IPC__.__reply({},{},{});", id, ok ? "true" : "false",
                     js_string_literal(json));
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  return fmt::format("window.__MURMEX_IPC__&&window.__MURMEX_IPC__.__emit({},{});", js_string_literal(event),
                     js_string_literal(payload_json));
}

}  // namespace murmex::platform
