// Shared libraries loaded when first needed, so that a mode of the program that never uses one
// (the command line's one-request commands) does not pay for loading it and all it depends on.
#pragma once

#include <string_view>

#include "base/error.h"

namespace glintry::dynload {

// A library opened by its versioned file name ("libpulse.so.0"); it stays loaded for the rest of
// the process. A failure reads "can't load libpulse.so.0: <the loader's reason>".
class Library {
 public:
  static Result<Library> Open(const char* soname);

  // The address of the function `name`; a failure names the library and the function.
  Result<void*> Symbol(const char* name) const;

  // Fills `fn` with the function `name`, whose type the caller states through `fn`.
  template <class F>
  Status Load(F*& fn, const char* name) const {
    void* p = TRY(Symbol(name));
    fn = reinterpret_cast<F*>(p);
    return {};
  }

 private:
  Library(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  void* handle_;
  const char* soname_;
};

}  // namespace glintry::dynload
