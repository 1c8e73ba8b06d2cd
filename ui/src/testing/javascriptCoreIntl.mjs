// Test support, for the unit tests and the browser tests alike: Intl as the
// desktop's web view (JavaScriptCore in WebKitGTK) has it, where it differs
// from the test's engine. It carries no locale data for en-CA, so a date
// asked for there comes out in the default en-US form, "12/19/2026", not
// "2026-12-19". Self-contained, so that a browser can run it as the first
// script of a page.

/** Puts the stand-in in place of `Intl.DateTimeFormat`; returns what puts the real one back. */
export function installIntlLikeJavaScriptCore() {
  const Real = Intl.DateTimeFormat;
  const unsupported = (locale) => (String(locale).toLowerCase() === "en-ca" ? "en-US" : locale);
  function DateTimeFormat(locales, options) {
    const list = locales === undefined ? undefined : (Array.isArray(locales) ? locales : [locales]).map(unsupported);
    return new Real(list, options);
  }
  DateTimeFormat.prototype = Real.prototype;
  DateTimeFormat.supportedLocalesOf = (locales, options) =>
    Real.supportedLocalesOf(locales, options).filter((locale) => locale.toLowerCase() !== "en-ca");
  Intl.DateTimeFormat = DateTimeFormat;
  return () => {
    Intl.DateTimeFormat = Real;
  };
}
