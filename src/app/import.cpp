// Settings import from a file or pasted text.
#include "app/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/format.h"
#include "settings/import.h"

namespace glintry::app {

namespace {

// The system's reason for `code`, in lower case like the rest of the messages.
std::string reasonOf(int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// The last element of a slash-separated path, trailing slashes ignored; "/" for the root and "."
// for an empty path.
std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return "/";
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

// At most `limit` bytes from the start of the file.
Result<std::string> readHead(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Errorf("open %s: %s", path, reasonOf(errno)));
  std::string data(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, data.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return Fail(Errorf("read %s: %s", path, reasonOf(code)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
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
  std::string text = TRY(readHead(path.string(), kImportLimit));
  return importData(text, baseName(path.string()), current);
}

}  // namespace glintry::app
