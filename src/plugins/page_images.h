// Images the pages make ("plugin:image|..."), kept open by number, and the
// reading of an image argument of the menu and tray commands.
#pragma once

#include <memory>
#include <optional>

#include "platform/desktop_shell.h"
#include "plugins/plugin_support.h"
#include "plugins/resource_table.h"

namespace murmex::plugins {

struct PageImage final : PluginResource {
  explicit PageImage(platform::TrayImage pixels) : image(std::move(pixels)) {}
  const platform::TrayImage image;
};

// The image an argument (`value`, the member `key`) names: the number of an
// open image, the path of a PNG or ICO file inside the file scope, or the
// bytes of one; none for null.
Result<std::optional<platform::TrayImage>> image_value(const PluginCall& call, std::string_view key,
                                                       const nlohmann::json& value, const ResourceTable& resources);

}  // namespace murmex::plugins
