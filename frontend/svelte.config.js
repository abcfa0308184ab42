// Svelte's compiler options: runes only, styles extracted into the one style sheet.
export default {
  compilerOptions: { runes: true, css: "external" },
};
