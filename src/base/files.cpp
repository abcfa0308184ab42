// The read-only file tree.
#include "base/files.h"

#include <fnmatch.h>

#include <set>

#include "base/format.h"

namespace glintry {

// Keeps files as a sorted map from path to view, shared between copies of a tree, with a second
// pointer that keeps the viewed contents alive where the tree owns them.
FileTree::FileTree(std::map<std::string, std::string, std::less<>> files) {
  auto owned = std::make_shared<const std::map<std::string, std::string, std::less<>>>(std::move(files));
  Views views;
  // The views point into the strings of *owned. Moving the shared pointer afterwards leaves that
  // map where it is, so they stay valid.
  for (const auto& [path, content] : *owned) views.emplace(path, content);
  files_ = std::make_shared<const Views>(std::move(views));
  owner_ = std::move(owned);
}

FileTree FileTree::Static(Views files) {
  return FileTree(std::make_shared<const Views>(std::move(files)), nullptr);
}

Result<std::string_view> FileTree::Read(std::string_view path) const {
  auto it = files_->find(path);
  if (it == files_->end()) return Fail(Errorf("open %s: file does not exist", path));
  return it->second;
}

bool FileTree::Exists(std::string_view path) const { return files_->contains(path); }

std::vector<std::string> FileTree::Glob(std::string_view pattern) const {
  const std::string pat(pattern);
  std::set<std::string> names;
  for (const auto& [path, content] : *files_) {
    std::string top = path.substr(0, path.find('/'));
    // Names come from our own build, never from outside; fnmatch is fine for "*.txt".
    if (fnmatch(pat.c_str(), top.c_str(), 0) == 0) names.insert(top);
  }
  return {names.begin(), names.end()};
}

FileTree FileTree::Sub(std::string_view dir) const {
  std::string prefix(dir);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  Views sub;
  // Paths sharing a prefix are neighbours in the sorted map, so the walk stops at the first
  // mismatch.
  for (auto it = files_->lower_bound(prefix); it != files_->end() && it->first.starts_with(prefix); ++it) {
    sub.emplace(it->first.substr(prefix.size()), it->second);
  }
  // Passing on owner_ lets the subtree outlive this one.
  return FileTree(std::make_shared<const Views>(std::move(sub)), owner_);
}

}  // namespace glintry
