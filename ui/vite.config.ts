// The web build: three pages, one per window, sharing one chunk of common
// code. The CMake build runs it with --outDir inside its own tree and embeds
// the result; nothing is loaded from elsewhere at run time.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  base: "/",
  resolve: {
    // The font package exports its files to its own loader only; the style
    // sheets name the two files they embed through this folder.
    alias: { "@geist-fonts": fileURLToPath(new URL("./node_modules/geist/dist/fonts", import.meta.url)) },
  },
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The pages run under a policy that loads fonts and scripts from the
    // program's own origin only: nothing may become a data: address.
    assetsInlineLimit: 0,
    // The program ships its pages; source maps would only make it bigger.
    sourcemap: false,
    reportCompressedSize: false,
    // Both web views preload modules themselves; a preload hint they ignored
    // would cost nothing but time, so no polyfill ships.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: "index.html",
        overlay: "src/overlay/index.html",
        reviewOverlay: "src/overlay/review/index.html",
      },
      // The code every page loads first (the component library, the command
      // client, translations, window functions) as one chunk of its own.
      output: {
        manualChunks: (id) =>
          id.includes("/node_modules/preact/") || id.includes("/src/shared/") ? "window" : undefined,
      },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});
