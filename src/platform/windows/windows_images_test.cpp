// The decoders and the icons on the system's own components: pixels in,
// pixels back, and what is refused before anything is decoded.
#include "platform/windows/windows_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/page_menus.h"
#include "platform/windows/testing/image_files.h"

namespace murmex::platform::windows {
namespace {

using test_support::ico_file;
using test_support::png_file;
using ::testing::HasSubstr;

// Opaque, half and fully transparent pixels: an alpha lost or a channel
// swapped on the way shows.
const std::vector<std::uint8_t> kQuad = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};
const std::vector<std::uint8_t> kWide = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0,
                                         1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  64};

TEST(WindowsImages, DecodesPngAndTheLargestIcoImage) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t width, height;
    std::vector<std::uint8_t> rgba;
  };
  const Case cases[] = {
      {"png", png_file(2, 2, kQuad), 2, 2, kQuad},
      {"ico, small image first", ico_file({{1, 1, {9, 9, 9, 255}}, {3, 2, kWide}}), 3, 2, kWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image_bytes(c.bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->rgba, c.rgba);
    EXPECT_TRUE(image->source.empty());
  }
}

TEST(WindowsImages, RefusesWhatIsNoIconImage) {
  const std::string png = png_file(2, 2, kQuad);
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"empty", "", "not a PNG or ICO"},
      {"another format", "GIF89a\x01\x00\x01\x00", "not a PNG or ICO"},
      {"cut short", png.substr(0, 40), "cannot be decoded"},
      {"larger than an icon", png_file(kMaxImageSide + 1, 1, std::vector<std::uint8_t>((kMaxImageSide + 1) * 4, 7)),
       "larger than"},
      {"too many bytes", std::string(kMaxEncodedImage + 1, '\0').replace(0, 8, png.substr(0, 8)), "at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image_bytes(c.bytes);
    ASSERT_FALSE(image);
    EXPECT_THAT(image.error(), HasSubstr(c.says));
  }
}

TEST(WindowsImages, LoadsAFileUnderAWideName) {
  murmex::test_support::ScratchDir dir("murmex_images");
  const auto path = dir.path() / std::filesystem::path(L"t\u00e4glich-\u6e2c.png");
  murmex::test_support::write_file(path, png_file(2, 2, kQuad));
  auto image = load_image_file(path);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->rgba, kQuad);
  EXPECT_EQ(image->source, path);
  auto missing = load_image_file(dir.path() / "none.png");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("none.png"));
}

TEST(WindowsImages, IconsAndMenuBitmapsKeepThePixels) {
  TrayImage image{{}, 2, 2, kQuad};
  auto icon = icon_from_image(image);
  ASSERT_TRUE(icon) << icon.error();
  auto back = image_of_icon(icon->get());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->rgba, kQuad);

  // Menus blend premultiplied pixels: half-transparent green is half green.
  auto bitmap = bitmap_from_image(image);
  ASSERT_TRUE(bitmap) << bitmap.error();
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = 2;
  request.bmiHeader.biHeight = -2;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(16);
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(screen, bitmap->get(), 0, 2, bgra.data(), &request, DIB_RGB_COLORS), 2);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(bgra, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255}));

  for (const TrayImage& bad : {TrayImage{}, TrayImage{{}, 2, 2, {1, 2, 3}}}) {
    auto refused = icon_from_image(bad);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("no pixels"));
  }
}

}  // namespace
}  // namespace murmex::platform::windows
