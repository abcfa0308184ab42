// Real files for tests: a whole file read or written in one call, and a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace glintry::testing {

// The whole content of `path` ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
// Replaces the content of `path`.
void WriteFile(const std::filesystem::path& path, std::string_view data);

// A fresh folder under /tmp, removed with all it holds (even where a test took its write
// permission away) when this goes away.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "glintry-test");
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace glintry::testing
