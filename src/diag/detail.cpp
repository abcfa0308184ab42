// File helpers shared by the log and the crash bookkeeping.
#include "diag/detail.h"

#include <fcntl.h>

#include <array>

#include "base/format.h"
#include "base/posix.h"

namespace glintry::diag::detail {

namespace {
constexpr size_t kReadChunk = 64 * 1024;
}

Result<std::string> readFile(const std::string& path) {
  posix::Fd fd = TRY(posix::Open(path, O_RDONLY | O_CLOEXEC));
  std::string data;
  std::array<char, kReadChunk> buf;
  for (;;) {
    size_t n = TRY(posix::Read(fd.get(), buf, path));
    if (n == 0) break;
    data.append(buf.data(), n);
  }
  return data;
}

Status writeInPlace(const std::string& path, std::string_view data) {
  posix::Fd fd = TRY(posix::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFile));
  // A file left by someone else keeps its mode on open; these files hold log lines.
  TRY_VOID(posix::Fchmod(fd.get(), kPrivateFile, path));
  TRY_VOID(posix::WriteAll(fd.get(), data, path));
  return fd.Close(path);
}

std::string rfc3339(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = buf;
  const long off = local.tm_gmtoff;
  if (off == 0) return out + "Z";
  const long a = off < 0 ? -off : off;
  return out + Sprintf("%c%02d:%02d", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
}

}  // namespace glintry::diag::detail
