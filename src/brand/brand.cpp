#include "brand/brand.h"

#include <fmt/core.h>

#include "common/fatal.h"
#include "common/json_record.h"

namespace murmex::brand {

// The brand's records are read by the strict rules of the brand text: every
// key required, none outside the record's list, objects only. The reader goes
// through the text front to back, so it reports the line and column where it
// stopped, sees a repeated key, and reads nested records depth first; and since
// an undeclared key fails as soon as it is read, nesting follows the fixed shape
// of these records, whatever the text holds.
const json::RecordSpec& json_fields(const BrandUrls*);
const json::RecordSpec& json_fields(const BrandDefaults*);
const json::RecordSpec& json_fields(const BrandFeatures*);
const json::RecordSpec& json_fields(const BrandIcons*);
const json::RecordSpec& json_fields(const BrandColors*);
const json::RecordSpec& json_fields(const TrayTone*);
const json::RecordSpec& json_fields(const TrayColors*);
const json::RecordSpec& json_fields(const Brand*);

namespace {

using json::field;
using json::required;

constexpr json::RecordSpec strict(std::string_view name, std::span<const json::FieldSpec> fields) {
  return json::RecordSpec{name, fields, json::UnknownKeys::Refuse, json::Forms::ObjectOnly};
}

constexpr json::FieldSpec kUrlFields[] = {
    field<&BrandUrls::site>("site", required),
    field<&BrandUrls::download>("download", required),
    field<&BrandUrls::offline_download>("offlineDownload", required),
    field<&BrandUrls::phrase_site>("phraseSite", required),
    field<&BrandUrls::updater_manifest>("updaterManifest", required),
};

// Only the name itself, exactly: no single-key object form here.
using WritingModeName = json::EnumCodec<WritingMode, json::EnumForm::NameOnly>;
constexpr json::FieldSpec kDefaultsFields[] = {
    field<&BrandDefaults::writing_mode, WritingModeName>("writingMode", required),
};

constexpr json::FieldSpec kFeatureFields[] = {
    field<&BrandFeatures::clinical>("clinical", required),
    field<&BrandFeatures::medical_dictionary>("medicalDictionary", required),
};

constexpr json::FieldSpec kIconFields[] = {
    field<&BrandIcons::app_icons>("appIcons", required),
    field<&BrandIcons::tray_icons>("trayIcons", required),
    field<&BrandIcons::mark_svg>("markSvg", required),
    field<&BrandIcons::mark_svg16>("markSvg16", required),
    field<&BrandIcons::app_tile_svg>("appTileSvg", required),
    field<&BrandIcons::app_tile16_svg>("appTile16Svg", required),
    field<&BrandIcons::tray_svg16>("traySvg16", required),
};

constexpr json::FieldSpec kColorFields[] = {
    field<&BrandColors::accent>("accent", required),
    field<&BrandColors::accent_text>("accentText", required),
    field<&BrandColors::mark>("mark", required),
    field<&BrandColors::mark_structure>("markStructure", required),
    field<&BrandColors::tray>("tray", required),
    field<&BrandColors::accent_dark>("accentDark", required),
    field<&BrandColors::mark_dark>("markDark", required),
    field<&BrandColors::mark_structure_dark>("markStructureDark", required),
};

constexpr json::FieldSpec kTrayToneFields[] = {
    field<&TrayTone::structure>("structure", required),
    field<&TrayTone::voice>("voice", required),
};

constexpr json::FieldSpec kTrayColorFields[] = {
    field<&TrayColors::on_dark>("onDark", required),
    field<&TrayColors::on_light>("onLight", required),
    field<&TrayColors::colored>("colored", required),
};

constexpr json::FieldSpec kBrandFields[] = {
    field<&Brand::id>("id", required),
    field<&Brand::name>("name", required),
    field<&Brand::tagline>("tagline", required),
    field<&Brand::identifier>("identifier", required),
    field<&Brand::binary_name>("binaryName", required),
    field<&Brand::publisher>("publisher", required),
    field<&Brand::copyright>("copyright", required),
    field<&Brand::deep_link_scheme>("deepLinkScheme", required),
    field<&Brand::pack_extension>("packExtension", required),
    field<&Brand::accepted_pack_extensions>("acceptedPackExtensions", required),
    field<&Brand::pack_format>("packFormat", required),
    field<&Brand::portable_marker>("portableMarker", required),
    field<&Brand::urls>("urls", required),
    field<&Brand::support_email>("supportEmail", required),
    field<&Brand::defaults>("defaults", required),
    field<&Brand::features>("features", required),
    field<&Brand::starter_pack>("starterPack", required),
    field<&Brand::readme>("readme", required),
    field<&Brand::theme>("theme", required),
    field<&Brand::icons>("icons", required),
    field<&Brand::colors>("colors", required),
    field<&Brand::tray_colors>("trayColors", required),
};

constexpr json::RecordSpec kUrls = strict("BrandUrls", kUrlFields);
constexpr json::RecordSpec kDefaults = strict("BrandDefaults", kDefaultsFields);
constexpr json::RecordSpec kFeatures = strict("BrandFeatures", kFeatureFields);
constexpr json::RecordSpec kIcons = strict("BrandIcons", kIconFields);
constexpr json::RecordSpec kColors = strict("BrandColors", kColorFields);
constexpr json::RecordSpec kTrayTone = strict("TrayTone", kTrayToneFields);
constexpr json::RecordSpec kTrayColors = strict("TrayColors", kTrayColorFields);
constexpr json::RecordSpec kBrand = strict("Brand", kBrandFields);

}  // namespace

const json::RecordSpec& json_fields(const BrandUrls*) { return kUrls; }
const json::RecordSpec& json_fields(const BrandDefaults*) { return kDefaults; }
const json::RecordSpec& json_fields(const BrandFeatures*) { return kFeatures; }
const json::RecordSpec& json_fields(const BrandIcons*) { return kIcons; }
const json::RecordSpec& json_fields(const BrandColors*) { return kColors; }
const json::RecordSpec& json_fields(const TrayTone*) { return kTrayTone; }
const json::RecordSpec& json_fields(const TrayColors*) { return kTrayColors; }
const json::RecordSpec& json_fields(const Brand*) { return kBrand; }

Result<Brand> parse_brand(std::string_view text) { return json::read_text<Brand>(text); }

Brand load_brand(std::string_view text) {
  auto parsed = parse_brand(text);
  if (!parsed) fatal(fmt::format("invalid brand config: {}", parsed.error()));
  return std::move(parsed).value();
}

Brand load_brand() { return load_brand(brand_text()); }

const Brand& brand() {
  // Built once under the static-initialisation guard (concurrent first callers
  // wait) and deliberately never destroyed: callers keep references to its
  // texts, possibly from threads still running while the process exits.
  static const Brand* const instance = new Brand(load_brand());
  return *instance;
}

}  // namespace murmex::brand
