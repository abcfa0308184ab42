// The page's build: one script and one style sheet with stable names, the fonts beside them, and
// licences.txt with the notices of every package that went into the bundle.
import { svelte } from "@sveltejs/vite-plugin-svelte";
import { defineConfig } from "vite";
import { licences } from "./build/licences.ts";

export default defineConfig({
  base: "./",
  plugins: [svelte(), licences()],
  build: {
    target: "es2022",
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/app.js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? "";
          if (name.endsWith(".css")) return "assets/style.css";
          if (name.endsWith(".woff2")) return "fonts/[name][extname]";
          return "assets/[name][extname]";
        },
      },
    },
  },
});
