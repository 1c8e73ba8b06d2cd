// Image files the tests write for the decoders: PNG with stored (unpacked)
// deflate blocks and ICO with 32-bit bitmap entries, byte for byte as the
// formats define them, so the decoders meet files no encoder of theirs made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace murmex::platform::windows::test_support {

inline void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}
inline void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// RGBA rows top to bottom, `width` * `height` * 4 bytes.
inline std::string png_file(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(rgba.data()) + static_cast<std::size_t>(y) * width * 4, width * 4);
  }
  std::string zlib = "\x78\x01";
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t size = std::min<std::size_t>(65535, raw.size() - at);
    zlib += static_cast<char>(at + size >= raw.size() ? 1 : 0);
    put_le(zlib, static_cast<std::uint32_t>(size), 2);
    put_le(zlib, static_cast<std::uint32_t>(~size & 0xFFFF), 2);
    zlib.append(raw, at, size);
    if (raw.empty()) break;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(zlib, (b << 16) | a);
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put_be32(out, crc32_of(typed));
  };
  std::string header;
  put_be32(header, width);
  put_be32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  std::string out("\x89PNG\r\n\x1A\n", 8);
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", zlib);
  chunk(out, "IEND", "");
  return out;
}

struct IcoImage {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgba;
};

inline std::string ico_file(const std::vector<IcoImage>& images) {
  std::vector<std::string> entries;
  for (const IcoImage& image : images) {
    std::string entry;
    put_le(entry, 40, 4);
    put_le(entry, image.width, 4);
    put_le(entry, image.height * 2, 4);  // colour and mask
    put_le(entry, 1, 2);
    put_le(entry, 32, 2);
    entry += std::string(24, '\0');
    for (std::uint32_t row = image.height; row-- > 0;)  // bottom up, BGRA
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(row) * image.width + x) * 4];
        entry += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]), static_cast<char>(p[3])};
      }
    entry += std::string(static_cast<std::size_t>((image.width + 31) / 32 * 4) * image.height, '\0');
    entries.push_back(std::move(entry));
  }
  std::string out;
  put_le(out, 0, 2);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    put_le(out, images[i].width & 0xFF, 1);
    put_le(out, images[i].height & 0xFF, 1);
    put_le(out, 0, 2);
    put_le(out, 1, 2);
    put_le(out, 32, 2);
    put_le(out, static_cast<std::uint32_t>(entries[i].size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const std::string& entry : entries) out += entry;
  return out;
}

}  // namespace murmex::platform::windows::test_support
