// The licence notices: every package the programs take a library from, with its licence text intact.
#include "app/notices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace glintry::app {
namespace {

std::string slurp(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string installedVersion(const std::string& pkg) {
  std::string out;
  if (FILE* p = popen(("dpkg-query -W -f='${Version}' " + pkg + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(Notices, NameEachPackageWithItsVersionAndItsLicenceFileWhole) {
  const std::string text(LicenceNotices());
  EXPECT_TRUE(
      text.starts_with("# Licences\n\nglintry Pro includes the following software under these licences.\n"));
  for (const std::string pkg : {"libfmt-dev", "libsodium-dev", "libwebkit2gtk-4.1-dev"}) {
    const std::string version = installedVersion(pkg);
    ASSERT_FALSE(version.empty()) << pkg << " is a build requirement";
    const std::string body = slurp(("/usr/share/doc/" + pkg + "/copyright").c_str());
    const std::string head = "\n## " + pkg + " " + version + "\n\n### copyright\n\n";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << pkg;
    // The fence is the first line after the heading; the file follows it unchanged and the same
    // fence closes it.
    const size_t open = at + head.size();
    const size_t eol = text.find('\n', open);
    const std::string fence = text.substr(open, eol - open);
    EXPECT_TRUE(fence.starts_with("```")) << fence;
    EXPECT_EQ(body.find(fence), std::string::npos) << "the text could close its own block";
    std::string expected = body;
    if (!expected.ends_with('\n')) expected += '\n';
    EXPECT_EQ(text.compare(eol + 1, expected.size() + fence.size(), expected + fence), 0) << pkg;
  }
}

}  // namespace
}  // namespace glintry::app
