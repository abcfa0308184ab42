// Opening shared libraries and finding their functions at run time.
#include "base/dynload.h"

#include <dlfcn.h>

#include "base/format.h"

namespace glintry::dynload {

namespace {

std::string reason() {
  const char* why = ::dlerror();
  return why != nullptr ? why : "unknown reason";
}

}  // namespace

Result<Library> Library::Open(const char* soname) {
  // Loaded for good: the functions are kept in tables that live as long as the process.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return Fail(Errorf("can't load %s: %s", soname, reason()));
  return Library(handle, soname);
}

Result<void*> Library::Symbol(const char* name) const {
  ::dlerror();
  void* p = ::dlsym(handle_, name);
  if (p == nullptr) return Fail(Errorf("can't load %s: no function %s: %s", soname_, name, reason()));
  return p;
}

}  // namespace glintry::dynload
