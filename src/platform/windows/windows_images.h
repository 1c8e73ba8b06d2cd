// The images of the notification area and the menus: PNG and ICO bytes
// decoded by the system's imaging component (WIC), and pixels turned into
// the icons and bitmaps the shell draws. Any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <type_traits>

#include "common/result.h"
#include "platform/desktop_shell.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {

// PNG or ICO bytes to pixels, under the size limits of page_menus.h: only
// those two decoders ever see the bytes. An ICO gives its largest image.
Result<TrayImage> decode_image_bytes(std::string_view bytes);
// A PNG or ICO file to pixels, with the file as the image's source.
Result<TrayImage> load_image_file(const std::filesystem::path& path);

struct IconCloser {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconCloser>;
struct BitmapCloser {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapCloser>;

// An icon of the pixels, alpha kept; an error for an empty or inconsistent
// image.
Result<OwnedIcon> icon_from_image(const TrayImage& image);
// A 32-bit bitmap with premultiplied alpha, as a menu item shows it.
Result<OwnedBitmap> bitmap_from_image(const TrayImage& image);

// The pixels of an icon, read back: what the shell would draw.
Result<TrayImage> image_of_icon(HICON icon);

}  // namespace murmex::platform::windows
