// The page's lint: text from outside is always rendered as text, so markup from strings is refused
// everywhere ({@html}, innerHTML and its kin).
import svelte from "eslint-plugin-svelte";
import ts from "typescript-eslint";

const noMarkupFromStrings = {
  "no-restricted-properties": [
    "error",
    { property: "innerHTML", message: "Render text as text: no innerHTML." },
    { property: "outerHTML", message: "Render text as text: no outerHTML." },
    { property: "insertAdjacentHTML", message: "Render text as text: no insertAdjacentHTML." },
    { object: "document", property: "write", message: "Render text as text: no document.write." },
  ],
  "no-restricted-syntax": [
    "error",
    { selector: "Identifier[name='createContextualFragment']", message: "Render text as text." },
  ],
};

export default [
  { ignores: ["dist/", "node_modules/", "test-results/"] },
  ...ts.configs.base ? [ts.configs.base] : [],
  ...svelte.configs["flat/base"],
  {
    files: ["**/*.ts", "**/*.js"],
    languageOptions: { parser: ts.parser },
    rules: noMarkupFromStrings,
  },
  {
    files: ["**/*.svelte", "**/*.svelte.ts"],
    languageOptions: { parserOptions: { parser: ts.parser } },
    rules: { ...noMarkupFromStrings, "svelte/no-at-html-tags": "error" },
  },
];
