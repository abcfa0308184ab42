// A build step that writes licences.txt: the name, version and licence text of every package
// whose code or fonts went into the page.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

const packageInPath = /(?<=^|[\\/])node_modules[\\/]((?:@[^\\/]+[\\/])?[^\\/]+)[\\/]/;

// The package folders named in `paths`, keyed by package name (the innermost node_modules wins).
export function packagesIn(paths: Iterable<string>): Map<string, string> {
  const found = new Map<string, string>();
  for (const p of paths) {
    const all = [...p.matchAll(new RegExp(packageInPath, "g"))];
    const last = all.at(-1);
    if (!last) continue;
    const name = last[1].replaceAll("\\", "/");
    found.set(name, resolve(p.slice(0, (last.index ?? 0) + last[0].length - 1)));
  }
  return found;
}

function licenceText(dir: string): string {
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  if (file) return readFileSync(join(dir, file), "utf8").trim();
  const meta = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  return `Licence: ${meta.license ?? "not stated"}`;
}

export function licences(): Plugin {
  return {
    name: "glintry-licences",
    apply: "build",
    generateBundle(_options, bundle) {
      const paths: string[] = [...this.getModuleIds()];
      for (const out of Object.values(bundle)) {
        if (out.type === "asset") paths.push(...(out.originalFileNames ?? []));
      }
      const packages = [...packagesIn(paths.map((p) => p.replace(/^\0/, "")))].sort(([a], [b]) => a.localeCompare(b));
      const parts = packages
        .filter(([, dir]) => existsSync(join(dir, "package.json")))
        .map(([name, dir]) => {
          const meta = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
          return `${name} ${meta.version}\n\n${licenceText(dir)}\n`;
        });
      this.emitFile({
        type: "asset",
        fileName: "licences.txt",
        source: `The settings window of glintry Pro is built with these packages.\n\n${parts.join("\n----\n\n")}`,
      });
    },
  };
}
