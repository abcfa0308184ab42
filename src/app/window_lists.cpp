// The window's read-only lists and the crash it is offered: the built-in scene catalogue with each
// scene's default colours, and the last crash the user has not dismissed.
#include "ambient/catalogue.h"
#include "app/app.h"

namespace glintry::app {

std::vector<ambient::Info> App::AmbientScenes() { return ambient::Scenes(); }

std::optional<diag::CrashSeen> App::LastCrash() { return runs_ ? runs_->Seen() : std::nullopt; }

Status App::ForgetCrash() { return runs_ ? runs_->Forget() : Status{}; }

}  // namespace glintry::app
