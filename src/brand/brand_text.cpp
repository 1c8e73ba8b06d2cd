// The brand text of this build. The web pages keep their own copy of `id`,
// `name`, `packExtension`, `urls`, `supportEmail` and `defaults`; change them
// together. `publisher` and `copyright` are also the company name and legal
// notice of the executable's version information, and `updaterManifest` the
// updater endpoint of the generated application context.
#include "brand/brand.h"

namespace murmex::brand {
namespace {

constexpr std::string_view kBrandText = R"json({
  "id": "murmex",
  "name": "Murmex",
  "tagline": "Offline dictation and phrases for clinicians",
  "identifier": "com.murmex.app",
  "binaryName": "murmex",
  "publisher": "Murmex Health Ltd",
  "copyright": "Copyright \u00a9 2025 Murmex Health Ltd",
  "deepLinkScheme": "murmex",
  "packExtension": ".murmex.json",
  "acceptedPackExtensions": [".murmex.json"],
  "packFormat": "murmex.phrase-pack",
  "portableMarker": "Murmex Portable Mode",
  "urls": {
    "site": "https://murmex.app/",
    "download": "https://murmex.app/download/",
    "offlineDownload": "https://murmex.app/download/#offline",
    "phraseSite": "https://phrases.murmex.app/",
    "updaterManifest": "https://releases.murmex.app/updates/murmex/latest.json"
  },
  "supportEmail": "support@murmex.app",
  "defaults": {
    "writingMode": "clinical_note"
  },
  "features": {
    "clinical": true,
    "medicalDictionary": true
  },
  "starterPack": "brands/starter/murmex.json",
  "theme": "src/styles/theme.css",
  "icons": {
    "appIcons": "app/icons",
    "trayIcons": "app/resources",
    "markSvg": "docs/brand/mark/murmex-mark-small.svg",
    "markSvg16": "docs/brand/mark/murmex-tray-16.svg",
    "appTileSvg": "docs/brand/mark/murmex-app-icon.svg",
    "appTile16Svg": "docs/brand/mark/murmex-app-icon-16.svg",
    "traySvg16": "docs/brand/mark/murmex-tray-16.svg"
  },
  "colors": {
    "accent": "#059669",
    "accentText": "#047857",
    "mark": "#10b981",
    "markStructure": "#10b981",
    "tray": "#14A877",
    "accentDark": "#10b981",
    "markDark": "#34d399",
    "markStructureDark": "#34d399"
  },
  "trayColors": {
    "onDark": { "structure": "#FFFFFF", "voice": "#FFFFFF" },
    "onLight": { "structure": "#000000", "voice": "#000000" },
    "colored": "#14A877"
  },
  "readme": "docs/DICTATION-README.txt"
}
)json";

}  // namespace

std::string_view brand_text() { return kBrandText; }

}  // namespace murmex::brand
