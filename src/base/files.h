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
  using Views = std::map<std::string, std::string_view, std::less<>>;

  FileTree() = default;
  // Files by slash-separated path ("qmk/corne.txt"); the tree keeps its own copy of each.
  explicit FileTree(std::map<std::string, std::string, std::less<>> files);
  // Files whose contents stay where they are for as long as the program runs, such as the data
  // built into it: the tree refers to them and copies nothing.
  static FileTree Static(Views files);

  // The whole content of the file at `path`; fails with "open %s: file does not exist".
  Result<std::string_view> Read(std::string_view path) const;
  bool Exists(std::string_view path) const;
  // Names of the top-level entries (files and folders) matching a shell pattern ("*.txt"),
  // sorted in ascending byte order.
  std::vector<std::string> Glob(std::string_view pattern) const;
  // The folder `dir` as a tree of its own (empty when there is no such folder).
  FileTree Sub(std::string_view dir) const;

 private:
  FileTree(std::shared_ptr<const Views> files, std::shared_ptr<const void> owner)
      : files_(std::move(files)), owner_(std::move(owner)) {}

  std::shared_ptr<const Views> files_ = std::make_shared<const Views>();
  // What holds the contents the views refer to; nothing for static contents.
  std::shared_ptr<const void> owner_;
};

}  // namespace glintry
