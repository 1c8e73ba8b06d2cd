// The product as the pages name it. The program keeps the same values in its
// own brand record (src/brand/brand_text.cpp); a test holds the two together.

export const pageBrand = {
  id: "murmex",
  name: "Murmex",
  packExtension: ".murmex.json",
  urls: {
    site: "https://murmex.app/",
    download: "https://murmex.app/download/",
    offlineDownload: "https://murmex.app/download/#offline",
    phraseSite: "https://phrases.murmex.app/",
    updaterManifest: "https://releases.murmex.app/updates/murmex/latest.json",
  },
  supportEmail: "support@murmex.app",
  defaults: { writingMode: "clinical_note" },
} as const;

export type BrandMarkProps = {
  width?: number;
  height?: number;
  class?: string;
  /** Accepted for the callers' convenience; the mark is drawn in the current text colour. */
  tone?: string;
};

/** The product mark: a disc with three sound bars cut out of it, in the current text colour. */
export function BrandMark({ width = 24, height = 24, class: className }: BrandMarkProps) {
  return (
    <svg
      width={width}
      height={height}
      viewBox="0 0 24 24"
      fill="currentColor"
      class={className}
      aria-hidden="true"
      focusable="false"
    >
      <path
        fill-rule="evenodd"
        d="M12 1a11 11 0 1 0 0 22a11 11 0 1 0 0-22Zm-5 8h2v6H7Zm4-3h2v12h-2Zm4 3h2v6h-2Z"
      />
    </svg>
  );
}
