// The page's figures in Chromium (see bench/frame.bench.ts).
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench.ts"],
    testTimeout: 120_000,
    hookTimeout: 60_000,
    globalSetup: ["e2e/global.ts"],
  },
});
