// A read-only tree of named files: the data built into the program, or a tree made in memory.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace glintry {

class FileTree {
 public:
  FileTree() = default;
  // Files by slash-separated path ("qmk/corne.txt"); the tree keeps its own copy of each.
  explicit FileTree(std::map<std::string, std::string, std::less<>> files);

  // The whole content of the file at `path`; fails with "open %s: file does not exist".
  Result<std::string_view> Read(std::string_view path) const;
  bool Exists(std::string_view path) const;
  // Names of the top-level entries (files and folders) matching a shell pattern ("*.txt"),
  // sorted in ascending byte order.
  std::vector<std::string> Glob(std::string_view pattern) const;
  // The folder `dir` as a tree of its own (empty when there is no such folder).
  FileTree Sub(std::string_view dir) const;

 private:
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> files_ =
      std::make_shared<const std::map<std::string, std::string, std::less<>>>();
};

}  // namespace glintry
