// Settings import from a file or pasted text.
#include "app/import.h"

#include <utility>

#include "base/format.h"
#include "base/posix.h"
#include "settings/import.h"

namespace glintry::app {

namespace {

// The last element of a slash-separated path, trailing slashes ignored; "/" for the root and "."
// for an empty path.
std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return "/";
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

}  // namespace

Result<Imported> importData(std::string_view text, std::string_view from, const settings::Settings& current) {
  // Images and other binary files hold NUL bytes; no import form does.
  if (text.find('\0') != std::string_view::npos) return Fail(Errorf("%s isn't a settings file", from));
  auto imported = settings::Import(text, current);
  if (!imported) return Fail(Errorf("%s: %w", from, imported.error()));
  Imported out;
  out.Settings = std::move(imported->settings);
  if (!imported->notes.empty()) out.Notes = std::move(imported->notes);
  out.From = std::string(from);
  return out;
}

Result<Imported> importPath(const std::filesystem::path& path, const settings::Settings& current) {
  // Only the start is read: a file chosen by mistake may be large, or a pipe the user feeds.
  std::string text =
      TRY(posix::ReadFileUpTo(path, kImportLimit, posix::Streams::kRead, posix::Longer::kKeepHead));
  return importData(text, baseName(path.string()), current);
}

}  // namespace glintry::app
