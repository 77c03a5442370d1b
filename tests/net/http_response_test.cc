// HttpResponse: which header sequences let a download go on, and the count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_response.h"

namespace corvanth {
namespace {

struct HeadCase {
  const char* what;
  std::vector<std::string> lines;  // the last one decides
  bool goesOn;
  bool accepted;
  int32_t expected;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.what; }

class HttpResponseHead : public testing::TestWithParam<HeadCase> {};

TEST_P(HttpResponseHead, DecidesAtTheBlankLine) {
  const HeadCase& c = GetParam();
  HttpResponse response;
  bool goesOn = true;
  for (const std::string& line : c.lines) goesOn = response.addHeaderLine(line);
  EXPECT_EQ(goesOn, c.goesOn);
  EXPECT_EQ(response.accepted(), c.accepted);
  if (c.accepted) {
    EXPECT_EQ(response.expected(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResponseHead,
    testing::Values(
        HeadCase{"Ok", {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "\r\n"}, true, true, 12},
        HeadCase{"FieldNameInAnyCase", {"HTTP/1.1 206 Partial\r\n", "content-LENGTH:\t 7", ""}, true, true, 7},
        HeadCase{"InterimThenRedirectThenOk",
                 {"HTTP/1.1 100 Continue", "", "HTTP/1.1 302 Found", "Location: /x", "",
                  "HTTP/1.1 200 OK", "Content-Length: 3", ""},
                 true, true, 3},
        HeadCase{"LengthOfTheRedirectIsForgotten",
                 {"HTTP/1.1 302 Found", "Location: /x", "Content-Length: 5", "", "HTTP/1.1 200 OK", ""},
                 false, false, 0},
        HeadCase{"RedirectWithoutLocation", {"HTTP/1.1 301 Moved", ""}, false, false, 0},
        HeadCase{"NotFound", {"HTTP/1.1 404 Not Found", "Content-Length: 9", ""}, false, false, 0},
        HeadCase{"NoLength", {"HTTP/1.1 200 OK", ""}, false, false, 0},
        HeadCase{"TwoGibibytes", {"HTTP/1.1 200 OK", "Content-Length: 2147483648", ""}, false, false, 0},
        HeadCase{"LargestLength", {"HTTP/1.1 200 OK", "Content-Length: 2147483647", ""}, true, true,
                 2147483647},
        HeadCase{"LengthTextTooLong",
                 {"HTTP/1.1 200 OK", "Content-Length: " + std::string(63, '0') + "1", ""}, false, false, 0},
        HeadCase{"NoStatus", {"HTTP/1.1", "Content-Length: 1", ""}, false, false, 0}),
    [](const testing::TestParamInfo<HeadCase>& info) { return info.param.what; });

TEST(HttpResponseBody, CountsUpToTheAnnouncedLength) {
  HttpResponse early;
  EXPECT_FALSE(early.addBody(1));  // nothing accepted yet

  HttpResponse response;
  for (const char* line : {"HTTP/1.1 200 OK", "Content-Length: 10", ""}) {
    ASSERT_TRUE(response.addHeaderLine(line));
  }
  EXPECT_TRUE(response.addBody(4));
  EXPECT_FALSE(response.complete());
  EXPECT_TRUE(response.addBody(6));
  EXPECT_TRUE(response.complete());
  EXPECT_TRUE(response.addBody(1));  // more than announced: counted, never complete
  EXPECT_FALSE(response.complete());
  EXPECT_FALSE(response.addBody(SIZE_MAX));
  EXPECT_EQ(response.received(), 11u);
}

}  // namespace
}  // namespace corvanth
