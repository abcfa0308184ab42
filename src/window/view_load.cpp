// Loading the web view's module from beside the program's own file.
#include <filesystem>

#include "base/dynload.h"
#include "base/format.h"
#include "window/view.h"

namespace glintry::window {

std::string ViewModulePath(std::string_view exe) {
  return (std::filesystem::path(exe).parent_path() / kViewModuleFile).string();
}

Result<ViewModule*> LoadViewModule() {
  static ViewModule* loaded = nullptr;
  if (loaded) return loaded;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(Errorf("can't find the program's own file: %v", ec.message()));
  // The loader keeps the name it was given for its messages, so it lives as long as the process.
  static std::string path;
  path = ViewModulePath(exe.string());
  auto module = TRY(dynload::Library::Open(path.c_str()));
  using Entry = ViewModule*();
  Entry* entry = nullptr;
  TRY_VOID(module.Load(entry, kViewModuleEntry));
  loaded = entry();
  if (!loaded) return Fail(Errorf("can't load %s: it made no web view", path));
  return loaded;
}

}  // namespace glintry::window
