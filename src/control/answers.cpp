// The word sets of the control answers. Any text reads: a service's kind and state are shown as
// they came.
#include "control/answers.h"

#include <iterator>

namespace glintry::control {

void JsonWrite(json::Writer& w, const ServiceKind& k) { w.String(k.Text); }

Status JsonRead(const json::Value& in, ServiceKind& out, const json::Path& at) {
  return json::Decode(in, out.Text, at);
}

std::vector<std::string_view> JsonWords(std::type_identity<ServiceKind>) {
  return {std::begin(kServiceKinds), std::end(kServiceKinds)};
}

void JsonWrite(json::Writer& w, const ServiceState& s) { w.String(s.Text); }

Status JsonRead(const json::Value& in, ServiceState& out, const json::Path& at) {
  return json::Decode(in, out.Text, at);
}

std::vector<std::string_view> JsonWords(std::type_identity<ServiceState>) {
  return {std::begin(kServiceStates), std::end(kServiceStates)};
}

}  // namespace glintry::control
