// Which packages the licence notices name, from the paths of what went into the bundle.
import { describe, expect, it } from "vitest";
import { packagesIn } from "../../build/licences.ts";

describe("packages in the bundle", () => {
  it("names plain, scoped and nested packages once, and skips our own files", () => {
    const found = packagesIn([
      "/w/frontend/node_modules/svelte/src/internal/client/render.js",
      "/w/frontend/node_modules/svelte/src/index-client.js",
      "node_modules/@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-400-normal.woff2",
      "/w/frontend/node_modules/a/node_modules/b/index.js",
      "/w/frontend/src/App.svelte",
      "\\w\\frontend\\node_modules\\esm-env\\index.js",
    ]);
    expect([...found.keys()].sort()).toEqual(["@fontsource/ibm-plex-sans", "b", "esm-env", "svelte"]);
    expect(found.get("svelte")).toBe("/w/frontend/node_modules/svelte");
    expect(found.get("b")).toBe("/w/frontend/node_modules/a/node_modules/b");
    expect(found.get("@fontsource/ibm-plex-sans")).toMatch(/\/node_modules\/@fontsource\/ibm-plex-sans$/);
  });
});
