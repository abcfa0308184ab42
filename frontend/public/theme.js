// Runs before the first paint so a dark window never flashes white: the colour scheme and palette
// come from the page's storage; a storage that can't be read counts as empty.
(function () {
  var theme = null;
  var palette = null;
  try {
    theme = localStorage.getItem("theme");
    palette = localStorage.getItem("palette");
  } catch (e) {}
  var root = document.documentElement;
  var dark = theme === "dark" || (theme !== "light" && matchMedia("(prefers-color-scheme: dark)").matches);
  root.classList.toggle("dark", dark);
  root.dataset.palette = palette || "green";
})();
