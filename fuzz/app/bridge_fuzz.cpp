// Fuzzes the page bridge: a message as the page sends it, read into a call and run through the
// service's table of methods. A call is answered with JSON or refused with a message, never more.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/dispatch.h"
#include "base/json.h"
#include "harness.h"
#include "window/bridge.h"

using namespace glintry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& service = fuzzing::Service::Get();
  static const window::Bridge bridge(app::Bind(service.App()), 1, 1);
  auto call = window::ParseCall(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!call) {
    if (!call.error().Message().starts_with("bridge: ")) std::abort();
    return 0;
  }
  // What the page is handed back as the arguments is one JSON list or value.
  if (!json::Parse(call->Args)) std::abort();
  auto answer = bridge.Run(*call);
  service.Shell().Take();
  if (!answer) {
    if (answer.error().Message().empty()) std::abort();
    return 0;
  }
  if (!answer->empty() && !json::Parse(*answer)) std::abort();
  return 0;
}
