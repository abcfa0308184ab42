// Rule matching.
#include "alert/alert.h"

#include "alert/glob.h"
#include "base/unicode.h"

namespace glintry::alert {
namespace {

bool onRepo(const Event& ev, const settings::Rule& r) {
  return r.Repo.empty() || text::EqualFold(r.Repo, ev.Repo);
}

// Equality comes first, so a rule whose branch is a malformed pattern still matches that exact text.
bool onBranch(const Event& ev, const settings::Rule& r) {
  if (r.Branch.empty() || r.Branch == ev.Branch) return true;
  auto matched = Glob(r.Branch, ev.Branch);
  return matched && *matched;
}

}  // namespace

bool Matches(const Event& ev, const settings::Rule& r) {
  return r.On && r.Source == ev.Source && text::EqualFold(r.Event, ev.Name) && onRepo(ev, r) &&
         onBranch(ev, r);
}

bool Clears(const Event& ev, const settings::Rule& r) {
  if (r.Source != ev.Source) return false;
  bool named = false;
  for (std::string_view word : text::Fields(r.ClearOn)) {
    if (text::EqualFold(word, ev.Name)) {
      named = true;
      break;
    }
  }
  return named && onRepo(ev, r) && onBranch(ev, r);
}

}  // namespace glintry::alert
