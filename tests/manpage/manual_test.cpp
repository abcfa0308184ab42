// The manual page: roff escaping, and the page as groff sets it holding every form and command of
// the command-line program's table without a warning.
#include "manual.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/frame.h"
#include "support/files.h"

namespace glintry::manpage {
namespace {

using glintry::testing::ReadFile;
using glintry::testing::TempFolder;
using glintry::testing::WriteFile;

TEST(ManualEscape, KeepsTextLiteral) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"plain words", "plain words"},
      {"-json", "\\-json"},
      {R"(C:\path)", R"(C:\epath)"},
      {".hidden at the start", "\\&.hidden at the start"},
      {"'quoted at the start", "\\&'quoted at the start"},
      {"a\n.b", "a\n\\&.b"},
      {"mid.dle and it's", "mid.dle and it's"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escape(c.in), c.want) << c.in;
}

// The text with every run of white space made one blank.
std::string squeeze(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

TEST(Manual, GroffSetsEveryFormAndCommandWithoutWarnings) {
  TempFolder tmp("glintry-manpage");
  WriteFile(tmp / "glintry-pro.1", Manual("1.2.3", "2026-01-02"));
  // No line breaks or hyphens of groff's own, so each command's line reads as in the table.
  const std::string cmd = "groff -man -Tutf8 -ww -rLL=2000n -P-cbou " + (tmp / "glintry-pro.1").string() +
                          " >" + (tmp / "out").string() + " 2>" + (tmp / "err").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(tmp / "err");
  EXPECT_EQ(ReadFile(tmp / "err"), "");
  const std::string page = squeeze(ReadFile(tmp / "out"));
  EXPECT_NE(page.find("glintry Pro 1.2.3"), std::string::npos) << page;
  for (const cli::Form& f : cli::kForms) {
    EXPECT_NE(page.find(squeeze("glintry-pro " + std::string(f.args))), std::string::npos) << f.args;
  }
  size_t at = 0;
  for (const cli::Command& c : cli::Commands()) {
    const std::string entry =
        squeeze(std::string(c.name) + " " + std::string(c.args) + " " + std::string(c.help));
    const size_t found = page.find(entry, at);
    ASSERT_NE(found, std::string::npos) << "command " << c.name << " missing or out of order:\n" << entry;
    at = found + entry.size();
  }
}

}  // namespace
}  // namespace glintry::manpage
