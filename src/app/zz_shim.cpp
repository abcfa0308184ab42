/*
 * Passes pause and focus commands to the engine first, then emits the state to the UI; eng_ must
 * be set.
 */
#include "app/app.h"
namespace glintry::app {
void App::SetPaused(bool p) { eng_->SetPaused(p); ui_->EmitValue("paused", p); }
void App::StopFocus() { eng_->StopFocus(); focusChanged(); }
void App::StartFocus() { eng_->StartFocus(); focusChanged(); }
void App::focusChanged() { ui_->EmitValue("focus", eng_->Focus()); }
Result<std::string> App::Diagnostics() { return std::string("report"); }
}
