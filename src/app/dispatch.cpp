// The service's method table.
#include "app/dispatch.h"

#include "app/app.h"
#include "app/methods.h"

namespace glintry::app {

// Adding a name again replaces its method.
void Dispatcher::Add(std::string name, Method m) { methods_.insert_or_assign(std::move(name), std::move(m)); }

Result<Dispatcher::Answer> Dispatcher::Call(std::string_view name, std::string_view args) const {
  auto it = methods_.find(name);
  if (it == methods_.end()) return Fail(Errorf("no method %q", name));
  json::Value v;
  // Empty text counts as an empty list, so a method without parameters can be called with no
  // arguments; JSON other than a list parses here and is refused by the table entry.
  if (auto parsed = json::Parse(args.empty() ? std::string_view("[]") : args); parsed) {
    v = std::move(*parsed);
  } else {
    return Fail(Errorf("%s: %v", name, parsed.error()));
  }
  return it->second(v);
}

std::vector<std::string> Dispatcher::Names() const {
  std::vector<std::string> out;
  out.reserve(methods_.size());
  for (const auto& [name, m] : methods_) out.push_back(name);
  return out;
}

Dispatcher Bind(App& app) {
  Dispatcher d;
  EachMethod([&](std::string_view name, auto fn) {
    // Each entry keeps a reference to app, so app must outlive the table.
    d.Add(std::string(name), detail::method(app, std::string(name), fn));
  });
  return d;
}

}  // namespace glintry::app
