#include "platform/windows/webview2_protocol.h"

#include <system_error>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/base64url.h"
#include <nlohmann/json.hpp>

#include "common/json_value.h"
#include "common/thread.h"
#include "common/url.h"
#include "common/utf8_path.h"
#include "platform/byte_range.h"
#include "platform/page_navigation.h"

namespace murmex::platform::windows {
namespace {

SchemeResponse failure(int status, std::string reason, std::string_view why) {
  SchemeResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.headers = "Content-Type: text/plain; charset=utf-8";
  response.body = std::string(why);
  return response;
}

void add_header(std::string& headers, std::string_view name, std::string_view value) {
  if (!headers.empty()) headers += "\r\n";
  headers += fmt::format("{}: {}", name, value);
}

// The path of an address after `origin` ("/src/overlay/index.html"), without
// its query and fragment, percent-decoded; none when it decodes to a NUL.
std::optional<std::string> request_path(std::string_view address, std::string_view origin) {
  std::string_view rest = address.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = url::percent_decode(rest);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (path.empty()) path = "/";
  return path;
}

// The standard alphabet with its padding, as the page's btoa writes it.
std::optional<std::string> decode_base64(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  std::string url_safe(text);
  for (char& c : url_safe) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
    else if (c == '-' || c == '_') return std::nullopt;
  }
  auto decoded = decode_base64url(url_safe);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

}  // namespace

SchemeResponse own_page_response(std::string_view address, const WebAssetSource& source) {
  // The scheme's other hosts ("murmex://import?..." is a deep link) are no
  // pages of the program's.
  if (!is_own_page_address(address)) return failure(404, "Not Found", "not one of the program's pages");
  const auto path = request_path(address, kOwnPageOrigin);
  if (!path) return failure(404, "Not Found", "not found: (undecodable path)");
  std::optional<WebAsset> asset;
  try {
    if (source) asset = source(*path);
  } catch (...) {
    return failure(500, "Internal Server Error",
                   fmt::format("serving {} failed: {}", *path, describe_current_exception()));
  }
  if (!asset) return failure(404, "Not Found", "not found: " + *path);
  SchemeResponse response;
  add_header(response.headers, "Content-Type", asset->mime_type);
  // The engine's network stack expands it, as it does for the web.
  if (asset->brotli) add_header(response.headers, "Content-Encoding", "br");
  if (!asset->content_security_policy.empty())
    add_header(response.headers, "Content-Security-Policy", asset->content_security_policy);
  response.body = std::move(asset->body);
  return response;
}

SchemeResponse file_response(std::string_view address, std::optional<std::string_view> range,
                             const WebFileResolver& resolver) {
  const std::string origin = fmt::format("{}://localhost", kFileScheme);
  if (!address.starts_with(origin) || !address.substr(origin.size()).starts_with('/'))
    return failure(404, "Not Found", "not a file address");
  auto decoded = request_path(address, origin);
  if (!decoded) return failure(400, "Bad Request", "the address is not valid");
  decoded->erase(0, 1);
  if (!resolver) return failure(501, "Not Implemented", "no files are served");
  Result<std::filesystem::path> path = Error{""};
  try {
    path = resolver(*decoded);
  } catch (...) {
    path = Error{describe_current_exception()};
  }
  if (!path) return failure(403, "Forbidden", path.error());
  std::error_code error;
  const auto size = std::filesystem::file_size(*path, error);
  if (error) return failure(404, "Not Found", "cannot be read");
  const ByteRangeAnswer part = answer_byte_range(range, size);
  SchemeResponse response;
  response.status = part.status;
  response.reason = part.status == 206 ? "Partial Content" : part.status == 416 ? "Range Not Satisfiable" : "OK";
  // Recordings are WAV files, named as the media element takes them.
  const bool wav = ascii::to_lower(utf8_path(path->extension())) == ".wav";
  add_header(response.headers, "Content-Type", wav ? "audio/wav" : "application/octet-stream");
  // Pages fetch these from their own scheme's origin.
  add_header(response.headers, "Access-Control-Allow-Origin", kOwnPageOrigin);
  add_header(response.headers, "Accept-Ranges", "bytes");
  add_header(response.headers, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
  add_header(response.headers, "Content-Length", std::to_string(part.length));
  if (!part.content_range.empty()) add_header(response.headers, "Content-Range", part.content_range);
  if (part.status != 416) {
    response.file = std::move(*path);
    response.file_offset = part.first;
    response.file_length = part.length;
  }
  return response;
}

std::optional<PageCallMessage> parse_page_call(std::string_view message_json) {
  auto parsed = json::parse_text(message_json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& message = *parsed;
  const auto id = message.find("id");
  const auto command = message.find("command");
  const auto body = message.find("body");
  const auto raw = message.find("raw");
  if (id == message.end() || !id->is_number() || command == message.end() || !command->is_string() ||
      body == message.end() || !body->is_string() || (raw != message.end() && !raw->is_boolean()))
    return std::nullopt;
  // The page numbers its calls from 1, as exact integers of JavaScript.
  const double number = id->get<double>();
  if (!(number >= 1) || number > 9007199254740991.0 ||
      number != static_cast<double>(static_cast<std::uint64_t>(number)))
    return std::nullopt;
  PageCallMessage call;
  call.id = static_cast<std::uint64_t>(number);
  call.command = command->get<std::string>();
  call.raw = raw != message.end() && raw->get<bool>();
  if (call.raw) {
    auto bytes = decode_base64(body->get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    call.body = std::move(*bytes);
  } else {
    call.body = body->get<std::string>();
  }
  return call;
}

PageCallRequest page_call_request(std::string_view window, std::string_view shown, PageCallMessage message) {
  return PageCallRequest{
      std::string(window),     std::string(window), std::move(message.command),
      std::move(message.body), message.raw,         is_own_page_address(shown) ? std::string(shown) : std::string()};
}

}  // namespace murmex::platform::windows
