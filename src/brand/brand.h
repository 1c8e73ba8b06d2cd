// The brand record: what makes this build one product (names, identifier, link
// scheme, pack naming, portable marker, addresses, defaults, switches, icons,
// colours). Compiled in as JSON text and read once, strictly, on first use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "brand/writing_mode.h"

namespace murmex::brand {

struct BrandUrls {
  std::string site;
  std::string download;
  std::string offline_download;
  std::string phrase_site;
  std::string updater_manifest;
};

struct BrandDefaults {
  WritingMode writing_mode = WritingMode::ClinicalNote;
};

struct BrandFeatures {
  bool clinical = false;
  bool medical_dictionary = false;
};

struct BrandIcons {
  std::string app_icons;
  std::string tray_icons;
  std::string mark_svg;
  std::string mark_svg16;
  std::string app_tile_svg;
  std::string app_tile16_svg;
  std::string tray_svg16;
};

struct BrandColors {
  std::string accent;
  std::string accent_text;
  std::string mark;
  std::string mark_structure;
  std::string tray;
  std::string accent_dark;
  std::string mark_dark;
  std::string mark_structure_dark;
};

struct TrayTone {
  std::string structure;
  std::string voice;
};

struct TrayColors {
  TrayTone on_dark;
  TrayTone on_light;
  std::string colored;
};

struct Brand {
  std::string id;
  std::string name;
  std::string tagline;
  std::string identifier;
  std::string binary_name;
  std::string publisher;
  std::string copyright;
  std::string deep_link_scheme;
  std::string pack_extension;
  std::vector<std::string> accepted_pack_extensions;
  std::string pack_format;
  std::string portable_marker;
  BrandUrls urls;
  std::string support_email;
  BrandDefaults defaults;
  BrandFeatures features;
  std::string starter_pack;
  std::string readme;
  std::string theme;
  BrandIcons icons;
  BrandColors colors;
  TrayColors tray_colors;
};

// The process-wide record. The first call parses the compiled-in text (other
// first callers wait for it); the record is never changed or freed, so its
// texts may be kept by reference for the life of the process.
const Brand& brand();

// Reads a brand text by the strict rules: every key required, no unknown or
// repeated keys, no null, only whitespace after the object. The error text
// ends with " at line {} column {}" (1-based, where the reader stood).
Result<Brand> parse_brand(std::string_view text);

// Parses `text` or stops the process through fatal() with "invalid brand
// config: {}": a broken brand text is a defect of the build, and the program
// cannot run without the record.
Brand load_brand(std::string_view text);
Brand load_brand();  // the compiled-in text

// The brand text compiled into this build.
std::string_view brand_text();

}  // namespace murmex::brand
