// File helpers shared by the log and the crash bookkeeping.
#include "diag/detail.h"

#include <fcntl.h>

#include <array>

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

}  // namespace glintry::diag::detail
