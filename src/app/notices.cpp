// The licence notices of the software the program is built from, embedded when it was built.
#include "app/notices.h"

#include "app/app.h"
#include "base/files.h"

namespace glintry::app {
namespace detail {
const FileTree& NoticeFiles();
}

std::string_view LicenceNotices() {
  auto text = detail::NoticeFiles().Read("licences.md");
  if (!text) return "# Licences\n\nglintry Pro includes the following software under these licences.\n";
  return *text;
}

std::string App::Notices() { return std::string(LicenceNotices()); }

}  // namespace glintry::app
