// Loading the sound server's client library and its functions.
#include "capture/pulse_lib.h"

#include "base/dynload.h"

namespace glintry::capture {

namespace {

constexpr const char* kSoname = "libpulse.so.0";

Result<PulseLib> load() {
  auto lib = TRY(dynload::Library::Open(kSoname));
  PulseLib fns;
#define GLINTRY_PULSE_LOAD(name) TRY_VOID(lib.Load(fns.name, #name));
  GLINTRY_PULSE_FUNCTIONS(GLINTRY_PULSE_LOAD)
#undef GLINTRY_PULSE_LOAD
  return fns;
}

}  // namespace

Result<const PulseLib*> LoadPulse() {
  static const Result<PulseLib> loaded = load();
  if (!loaded) return Fail(loaded.error());
  return &*loaded;
}

}  // namespace glintry::capture
