#include "platform/windows/windows_images.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wincodec.h>

#include "common/utf8_path.h"
#include "platform/files.h"
#include "platform/page_menus.h"
#include "platform/windows/com_scope.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

constexpr unsigned char kPngMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kIcoMagic[] = {0, 0, 1, 0};

bool has_magic(std::string_view bytes, const unsigned char* magic, std::size_t size) {
  return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

bool valid_pixels(const TrayImage& image) {
  return image.width > 0 && image.height > 0 && image.width <= kMaxImageSide && image.height <= kMaxImageSide &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

Status checked_pixels(const TrayImage& image) {
  if (valid_pixels(image)) return {};
  return make_error("the image has no pixels to show ({}x{}, {} bytes)", image.width, image.height, image.rgba.size());
}

// A top-down 32-bit DIB section of the pixels, in the BGRA order GDI keeps,
// premultiplied when asked (menus blend that way; icons do not).
Result<OwnedBitmap> dib_of(const TrayImage& image, bool premultiply) {
  if (auto checked = checked_pixels(image); !checked) return std::move(checked).take_error();
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (bitmap == nullptr || bits == nullptr) return last_error("cannot create a bitmap for the image");
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const unsigned alpha = image.rgba[i + 3];
    auto scaled = [&](std::uint8_t channel) {
      return premultiply ? static_cast<std::uint8_t>((channel * alpha + 127) / 255) : channel;
    };
    out[i] = scaled(image.rgba[i + 2]);
    out[i + 1] = scaled(image.rgba[i + 1]);
    out[i + 2] = scaled(image.rgba[i]);
    out[i + 3] = static_cast<std::uint8_t>(alpha);
  }
  GdiFlush();
  return OwnedBitmap(bitmap);
}

}  // namespace

Result<TrayImage> decode_image_bytes(std::string_view bytes) {
  if (bytes.size() > kMaxEncodedImage) return make_error("an image file is at most {} bytes", kMaxEncodedImage);
  const GUID* container = has_magic(bytes, kPngMagic, sizeof kPngMagic)   ? &GUID_ContainerFormatPng
                          : has_magic(bytes, kIcoMagic, sizeof kIcoMagic) ? &GUID_ContainerFormatIco
                                                                          : nullptr;
  if (!container) return Error{"the bytes are not a PNG or ICO image"};
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable()) return com_error("cannot start COM for the image decoder", com.result());
  ComRef<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.put_void());
  if (FAILED(hr)) return com_error("no image decoder", hr);
  ComRef<IWICStream> stream;
  if (hr = factory->CreateStream(stream.put()); FAILED(hr)) return com_error("cannot open the image", hr);
  if (hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                        static_cast<DWORD>(bytes.size()));
      FAILED(hr))
    return com_error("cannot open the image", hr);
  ComRef<IWICBitmapDecoder> decoder;
  if (hr = factory->CreateDecoder(*container, nullptr, decoder.put()); FAILED(hr))
    return com_error("no decoder for the image", hr);
  if (hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand); FAILED(hr))
    return com_error("the image cannot be decoded", hr);
  UINT frames = 0;
  if (hr = decoder->GetFrameCount(&frames); FAILED(hr) || frames == 0)
    return com_error("the image cannot be decoded", FAILED(hr) ? hr : E_FAIL);
  // An icon file holds one image per size: the largest is the one to scale.
  ComRef<IWICBitmapFrameDecode> best;
  UINT best_width = 0, best_height = 0;
  for (UINT index = 0; index < frames; ++index) {
    ComRef<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(index, frame.put())) || FAILED(frame->GetSize(&width, &height))) continue;
    if (width > kMaxImageSide || height > kMaxImageSide)
      return make_error("the image is larger than {}x{} pixels", kMaxImageSide, kMaxImageSide);
    if (!best || static_cast<std::uint64_t>(width) * height > static_cast<std::uint64_t>(best_width) * best_height) {
      best = std::move(frame);
      best_width = width;
      best_height = height;
    }
  }
  if (!best || best_width == 0 || best_height == 0) return Error{"the image cannot be decoded"};
  ComRef<IWICFormatConverter> converter;
  if (hr = factory->CreateFormatConverter(converter.put()); FAILED(hr))
    return com_error("cannot convert the image", hr);
  if (hr = converter->Initialize(best.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
      FAILED(hr))
    return com_error("cannot convert the image", hr);
  TrayImage image;
  image.width = best_width;
  image.height = best_height;
  image.rgba.resize(static_cast<std::size_t>(best_width) * best_height * 4);
  if (hr = converter->CopyPixels(nullptr, best_width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data());
      FAILED(hr))
    return com_error("the image cannot be decoded", hr);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
  return image;
}

Result<TrayImage> load_image_file(const std::filesystem::path& path) {
  auto bytes = read_outside_file(path, kMaxEncodedImage);
  if (!bytes) return make_error("cannot read the image {}", bytes.error().message);
  auto image = decode_image_bytes(*bytes);
  if (!image) return make_error("cannot read the image {}: {}", utf8_path(path), image.error());
  image->source = path;
  return image;
}

Result<OwnedIcon> icon_from_image(const TrayImage& image) {
  auto color = dib_of(image, false);
  if (!color) return std::move(color).take_error();
  // The mask is unused where the colour bitmap has alpha, but an icon must
  // have one.
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((image.width + 15) / 16 * 2) * image.height, 0);
  OwnedBitmap mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data()));
  if (!mask) return last_error("cannot create an icon mask");
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color->get();
  HICON icon = CreateIconIndirect(&info);
  if (icon == nullptr) return last_error("cannot create an icon");
  return OwnedIcon(icon);
}

Result<OwnedBitmap> bitmap_from_image(const TrayImage& image) { return dib_of(image, true); }

Result<TrayImage> image_of_icon(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return last_error("cannot read the icon");
  OwnedBitmap color(info.hbmColor);
  OwnedBitmap mask(info.hbmMask);
  if (!color) return Error{"the icon has no colour bitmap"};
  BITMAP shape{};
  if (GetObjectW(color.get(), sizeof shape, &shape) == 0) return last_error("cannot read the icon's bitmap");
  TrayImage image;
  image.width = static_cast<std::uint32_t>(shape.bmWidth);
  image.height = static_cast<std::uint32_t>(shape.bmHeight);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = shape.bmWidth;
  request.bmiHeader.biHeight = -shape.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, color.get(), 0, static_cast<UINT>(shape.bmHeight), image.rgba.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != shape.bmHeight) return last_error("cannot read the icon's pixels");
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
  return image;
}

}  // namespace murmex::platform::windows
