// Query and path escaping and the form query, byte for byte as the web site expects them.
#include <gtest/gtest.h>

#include "http/http.h"

namespace glintry::http {
namespace {

// Compares the two escapers, the form encoder and the status text with tables of exact outputs.
// QueryEscape writes a space as a plus and so must escape a real plus, while PathEscape writes %20
// and leaves the plus alone. Both work on bytes, so é becomes two escapes. Encode puts escaped
// pairs together into one query.
TEST(Escape, QueryAndPathTable) {
  struct Case {
    std::string_view in, query, path;
  };
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"ci build", "ci+build", "ci%20build"},
      {"a+b", "a%2Bb", "a+b"},
      {"../etc/passwd", "..%2Fetc%2Fpasswd", "..%2Fetc%2Fpasswd"},
      {"x?y#z", "x%3Fy%23z", "x%3Fy%23z"},
      {"$&+,/:;=?@", "%24%26%2B%2C%2F%3A%3B%3D%3F%40", "$&+%2C%2F:%3B=%3F@"},
      {"100%", "100%25", "100%25"},
      {"é", "%C3%A9", "%C3%A9"},
      {std::string_view("\0\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
  }
}

// Keys are sorted by byte, so B comes before b, while the values of one key keep their order: b=2
// stays ahead of b=1. A key with an empty list writes nothing, but one holding an empty string
// writes "sort=".
TEST(Escape, EncodeSortsKeysAndKeepsValueOrder) {
  struct Case {
    Values values;
    std::string_view want;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"sort", {"popular"}}}, "sort=popular"},
      {{{"type", {"pack"}}, {"sort", {"popular"}}, {"q", {"ci build"}}}, "q=ci+build&sort=popular&type=pack"},
      {{{"sort", {""}}}, "sort="},
      {{{"b", {"2", "1"}}, {"a b", {"x&y=z"}}, {"B", {"up"}}}, "B=up&a+b=x%26y%3Dz&b=2&b=1"},
      {{{"none", {}}, {"k", {"v"}}}, "k=v"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.values), c.want);
}

TEST(Status, ReasonTable) {
  struct Case {
    int code;
    std::string_view text;
  };
  const Case cases[] = {{200, "200 OK"},
                        {404, "404 Not Found"},
                        {413, "413 Request Entity Too Large"},
                        {418, "418 I'm a teapot"},
                        {500, "500 Internal Server Error"},
                        {503, "503 Service Unavailable"},
                        {511, "511 Network Authentication Required"},
                        {299, "299"},
                        {0, "0"}};
  // Status() needs only the code, so no request is made; a code without a reason phrase gives just
  // its digits, even 0.
  for (const auto& c : cases) EXPECT_EQ(Response{.status = c.code}.Status(), c.text) << c.code;
}

}  // namespace
}  // namespace glintry::http
