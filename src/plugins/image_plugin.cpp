// "plugin:image|...": images the pages make from pixels, from PNG or ICO
// bytes, or from such a file inside the file scope, for their tray icons and
// menu entries. Everything a page sends is checked before it is decoded or
// copied: the sizes against each other and against the icon limit.
#include "bridge/access.h"
#include "common/unicode.h"
#include "platform/files.h"
#include "platform/page_menus.h"
#include "plugins/access_table.h"
#include "plugins/page_images.h"
#include "plugins/plugin_groups.h"
#include "plugins/scope.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;
using platform::TrayImage;

// A JSON array of byte values, at most `limit` long.
Result<std::string> bytes_value(const PluginCall& call, std::string_view key, const json& value, std::size_t limit) {
  if (!value.is_array()) return make_error("invalid args `{}` for command `{}`: expected bytes", key, call.key);
  if (value.size() > limit) return make_error("{} holds more than {} bytes", key, limit);
  std::string out;
  out.reserve(value.size());
  for (const auto& byte : value) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
      return make_error("invalid args `{}` for command `{}`: expected bytes", key, call.key);
    out.push_back(static_cast<char>(byte.get<std::uint64_t>()));
  }
  return out;
}

Result<TrayImage> decode(const PluginCall& call, std::string_view bytes) {
  return call.app.platform().page_menus->decode_image(bytes);
}

Result<TrayImage> decode_file(const PluginCall& call, const std::string& requested) {
  auto path = path_in_scope(call.app, bridge::scopes_for(command_access_table(), "fs", call.entries), requested);
  if (!path) return std::move(path).take_error();
  auto bytes = platform::read_outside_file(*path, platform::kMaxEncodedImage);
  if (!bytes) return Error{bytes.error().message};
  return decode(call, *bytes);
}

Result<std::shared_ptr<PageImage>> open_image(const PluginCall& call, const ResourceTable& resources) {
  auto id = u64_arg(call, "rid");
  if (!id) return std::move(id).take_error();
  return resources.get<PageImage>(*id);
}

PluginReply keep(ResourceTable& resources, Result<TrayImage> image) {
  if (!image) return std::move(image).take_error();
  auto id = resources.add(std::make_shared<PageImage>(std::move(*image)));
  if (!id) return std::move(id).take_error();
  return json(*id);
}

}  // namespace

Result<std::optional<TrayImage>> image_value(const PluginCall& call, std::string_view key, const json& value,
                                             const ResourceTable& resources) {
  if (value.is_null()) return std::optional<TrayImage>();
  Result<TrayImage> image = Error{""};
  if (value.is_number_unsigned()) {
    auto open = resources.get<PageImage>(value.get<std::uint64_t>());
    if (!open) return std::move(open).take_error();
    image = (*open)->image;
  } else if (value.is_string()) {
    image = decode_file(call, value.get<std::string>());
  } else {
    auto bytes = bytes_value(call, key, value, platform::kMaxEncodedImage);
    if (!bytes) return std::move(bytes).take_error();
    image = decode(call, *bytes);
  }
  if (!image) return std::move(image).take_error();
  return std::optional<TrayImage>(std::move(*image));
}

void add_image_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources) {
  add_command(table, "image", "new", [resources](const PluginCall& call) -> PluginReply {
    auto width = u64_arg(call, "width");
    if (!width) return std::move(width).take_error();
    auto height = u64_arg(call, "height");
    if (!height) return std::move(height).take_error();
    if (*width == 0 || *height == 0 || *width > platform::kMaxImageSide || *height > platform::kMaxImageSide)
      return make_error("an image is 1 to {} pixels wide and high, not {}x{}", platform::kMaxImageSide, *width, *height);
    // Both sides are bounded above, so the product cannot overflow.
    const std::size_t expected = static_cast<std::size_t>(*width * *height * 4);
    const json& rgba = member(call.args, "rgba");
    if (rgba.is_array() && rgba.size() != expected)
      return make_error("{}x{} pixels take {} RGBA bytes, not {}", *width, *height, expected, rgba.size());
    auto bytes = bytes_value(call, "rgba", rgba, expected);
    if (!bytes) return std::move(bytes).take_error();
    TrayImage image;
    image.width = static_cast<std::uint32_t>(*width);
    image.height = static_cast<std::uint32_t>(*height);
    image.rgba.assign(bytes->begin(), bytes->end());
    return keep(*resources, std::move(image));
  });
  add_command(
      table, "image", "from_bytes",
      [resources](const PluginCall& call) -> PluginReply {
        auto bytes = bytes_value(call, "bytes", member(call.args, "bytes"), platform::kMaxEncodedImage);
        if (!bytes) return std::move(bytes).take_error();
        return keep(*resources, decode(call, *bytes));
      },
      RunOn::Blocking);
  add_command(
      table, "image", "from_path",
      [resources](const PluginCall& call) -> PluginReply {
        auto path = string_arg(call, "path");
        if (!path) return std::move(path).take_error();
        return keep(*resources, decode_file(call, *path));
      },
      RunOn::Blocking);
  add_command(table, "image", "rgba", [resources](const PluginCall& call) -> PluginReply {
    auto image = open_image(call, *resources);
    if (!image) return std::move(image).take_error();
    return json((*image)->image.rgba);
  });
  add_command(table, "image", "size", [resources](const PluginCall& call) -> PluginReply {
    auto image = open_image(call, *resources);
    if (!image) return std::move(image).take_error();
    return json{{"width", (*image)->image.width}, {"height", (*image)->image.height}};
  });
}

}  // namespace murmex::plugins
