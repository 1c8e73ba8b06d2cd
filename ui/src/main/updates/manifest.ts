// Which update manifests the program accepts: its own brand, and only setup
// programs of its own name served from the manifest's own origin. Anything
// else counts as no update at all.

export type ManifestBrand = { id: string; name: string; urls: { updaterManifest: string } };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function originOf(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

function acceptedPackage(entry: unknown, brand: ManifestBrand, origin: string): boolean {
  if (!isObject(entry) || typeof entry.url !== "string") return false;
  let url: URL;
  try {
    url = new URL(entry.url);
  } catch {
    return false;
  }
  if (url.origin !== origin) return false;
  let name: string;
  try {
    name = decodeURIComponent(url.pathname.split("/").pop() ?? "");
  } catch {
    return false;
  }
  return name.startsWith(`${brand.name}-`) && name.endsWith("-setup.exe") && !name.toLowerCase().includes("offline");
}

export function acceptManifest(raw: unknown, brand: ManifestBrand): boolean {
  if (!isObject(raw) || raw.brand !== brand.id) return false;
  const platforms = raw.platforms;
  if (!isObject(platforms)) return false;
  const entries = Object.values(platforms);
  const origin = originOf(brand.urls.updaterManifest);
  if (entries.length === 0 || origin === null) return false;
  return entries.every((entry) => acceptedPackage(entry, brand, origin));
}
