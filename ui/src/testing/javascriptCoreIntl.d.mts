/** Puts a stand-in for JavaScriptCore's `Intl.DateTimeFormat` in place; returns what puts the real one back. */
export function installIntlLikeJavaScriptCore(): () => void;
