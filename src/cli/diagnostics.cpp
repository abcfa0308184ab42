// diagnostics: the app's cleaned report, or a smaller one made here when the app can't answer.
#include "capture/source.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "diag/report.h"

#ifndef GLINTRY_VERSION
#define GLINTRY_VERSION ""
#endif
#ifndef GLINTRY_BUILD_DATE
#define GLINTRY_BUILD_DATE ""
#endif

namespace glintry::cli {
namespace {

// How long the offline report waits for the sound server to name itself.
constexpr auto kServerWait = std::chrono::milliseconds(2000);

Status cmdDiagnostics(Console& c, const std::vector<std::string>& args) {
  TRY(Flags(c, "diagnostics", args));
  diag::Diagnostics answer;
  if (Call("diagnostics", std::nullopt, &answer)) {
    c.out << Safe(answer.Text);
    return {};
  }
  c.out << OfflineReport();
  c.err << "\nglintry Pro isn't running, so this is only what can be told without it.\n";
  return {};
}

}  // namespace

std::string OfflineReport() {
  std::string_view version = GLINTRY_VERSION, built = GLINTRY_BUILD_DATE;
  diag::Section pro{"glintry Pro", {}};
  pro.Add("version", "%s (built %s), not running", version.empty() ? "development" : version,
          built.empty() ? "in development" : built);
  diag::Section audio{"Audio", {}};
  // Core Audio's place on this platform is the sound server, named as it names itself.
  auto server = capture::Server(kServerWait);
  audio.Add("server", "%s", server && !server->empty() ? *server : "unknown");
  diag::Report report{{pro, diag::System(), audio}, {}, std::nullopt};
  return diag::Clean(report.Text()).Text;
}

constinit const Command kDiagnosticsCommand{
    "diagnostics", "", "the details a problem report sends, with anything private taken out", cmdDiagnostics};

}  // namespace glintry::cli
