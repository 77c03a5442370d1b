// HttpResponse: which header sequences end the final answer's head, and
// what its reply says; the Content-Range reader both transports use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_response.h"

namespace corvanth {
namespace {

// One scenario for HttpResponse: its lines are fed in order to a fresh object, and the expected
// reply is checked only when the head is expected to end.
struct HeadCase {
  const char* what;
  std::vector<std::string> lines;  // the last one decides
  bool finished;
  HttpReply reply;  // compared when finished
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.what; }

// Expected reply without a range; hasRange, rangeFirst and rangeTotal keep HttpReply's defaults,
// and the test compares them too.
HttpReply replyOf(int status, bool hasLength, std::string lengthText = "") {
  HttpReply reply;
  reply.status = status;
  reply.hasLength = hasLength;
  reply.lengthText = std::move(lengthText);
  return reply;
}

// Expected reply of a 206 whose Content-Range was held; a total of 0 is what the "*" total yields,
// as in RangeOfUnknownTotal.
HttpReply rangeReply(std::string lengthText, uint64_t first, uint64_t total) {
  HttpReply reply = replyOf(206, true, std::move(lengthText));
  reply.hasRange = true;
  reply.rangeFirst = first;
  reply.rangeTotal = total;
  return reply;
}

class HttpResponseHead : public testing::TestWithParam<HeadCase> {};

// Exactly one call may return true, the blank line that ends the final answer's head; interim 1xx
// heads and redirects carrying Location return false at their blank line, so their fields are
// dropped before the next head.
TEST_P(HttpResponseHead, DecidesAtTheBlankLine) {
  const HeadCase& c = GetParam();
  HttpResponse response;
  int finishing = 0;
  // Counts the true returns so that a second or early finish is caught as well as a missing one.
  for (const std::string& line : c.lines) finishing += response.addHeaderLine(line) ? 1 : 0;
  EXPECT_EQ(finishing, c.finished ? 1 : 0);
  EXPECT_EQ(response.finished(), c.finished);
  // A head that never ended must not ask for a body.
  if (!c.finished) {
    EXPECT_FALSE(response.bodyWanted());
    return;
  }
  const HttpReply& reply = response.reply();
  EXPECT_EQ(reply.status, c.reply.status);
  EXPECT_EQ(reply.hasLength, c.reply.hasLength);
  EXPECT_EQ(reply.lengthText, c.reply.lengthText);
  EXPECT_EQ(reply.hasRange, c.reply.hasRange);
  EXPECT_EQ(reply.rangeFirst, c.reply.rangeFirst);
  EXPECT_EQ(reply.rangeTotal, c.reply.rangeTotal);
  // A body is wanted for 2xx only: 200 and 206 yes, 301, 404 and the unread status 0 no.
  EXPECT_EQ(response.bodyWanted(), reply.status >= 200 && reply.status < 300);
}

// The blank line may come as "\r\n" or as "". A status that is missing or too long reads as 0. The
// length text is stored at most kMaxLengthText + 1 characters long, so 70 zeros and a 1 become
// that many zeros. Content-Range is held only in a 206, and a later unreadable one clears it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResponseHead,
    testing::Values(
        HeadCase{"Ok", {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "\r\n"}, true, replyOf(200, true, "12")},
        HeadCase{"FieldNameInAnyCaseValueTrimmed",
                 {"HTTP/1.1 200 OK\r\n", "content-LENGTH:\t 7 \t\r\n", ""}, true, replyOf(200, true, "7")},
        HeadCase{"InterimThenRedirectThenOk",
                 {"HTTP/1.1 100 Continue", "", "HTTP/1.1 302 Found", "Location: /x", "",
                  "HTTP/1.1 200 OK", "Content-Length: 3", ""},
                 true, replyOf(200, true, "3")},
        HeadCase{"LengthOfTheRedirectIsForgotten",
                 {"HTTP/1.1 302 Found", "Location: /x", "Content-Length: 5", "", "HTTP/1.1 200 OK", ""},
                 true, replyOf(200, false)},
        HeadCase{"RedirectWithoutLocationIsFinal", {"HTTP/1.1 301 Moved", ""}, true, replyOf(301, false)},
        HeadCase{"NotFound", {"HTTP/1.1 404 Not Found", "Content-Length: 9", ""}, true,
                 replyOf(404, true, "9")},
        HeadCase{"NoLength", {"HTTP/1.1 200 OK", ""}, true, replyOf(200, false)},
        // The length is kept as sent: the layer above judges it.
        HeadCase{"LengthAsSent", {"HTTP/1.1 200 OK", "Content-Length: 2147483648x", ""}, true,
                 replyOf(200, true, "2147483648x")},
        HeadCase{"LengthTextCut",
                 {"HTTP/1.1 200 OK", "Content-Length: " + std::string(70, '0') + "1", ""}, true,
                 replyOf(200, true, std::string(HttpResponse::kMaxLengthText + 1, '0'))},
        HeadCase{"NoStatus", {"HTTP/1.1", "Content-Length: 1", ""}, true, replyOf(0, true, "1")},
        HeadCase{"StatusTooLong", {"HTTP/1.1 2000000 OK", ""}, true, replyOf(0, false)},
        HeadCase{"HeadNotEnded", {"HTTP/1.1 200 OK", "Content-Length: 1"}, false, HttpReply()},
        HeadCase{"LineWithoutColonIgnored", {"HTTP/1.1 200 OK", "garbage", "Content-Length: 4", ""}, true,
                 replyOf(200, true, "4")},
        HeadCase{"RangeOfAPartialAnswer",
                 {"HTTP/1.1 206 Partial", "Content-Range: bytes 10-19/20", "Content-Length: 10", ""},
                 true, rangeReply("10", 10, 20)},
        HeadCase{"RangeOfUnknownTotal", {"HTTP/1.1 206 Partial", "Content-Length: 2",
                                         "content-range: bytes 5-6/*", ""},
                 true, rangeReply("2", 5, 0)},
        HeadCase{"RangeOutsideA206IsNotHeld",
                 {"HTTP/1.1 200 OK", "Content-Range: bytes 10-19/20", "Content-Length: 20", ""}, true,
                 replyOf(200, true, "20")},
        HeadCase{"UnreadableRangeIsNotHeld",
                 {"HTTP/1.1 206 Partial", "Content-Range: bytes 10-x/20", "Content-Length: 10", ""}, true,
                 replyOf(206, true, "10")},
        HeadCase{"LaterUnreadableRangeReplacesAnEarlierOne",
                 {"HTTP/1.1 206 Partial", "Content-Range: bytes 1-2/3", "Content-Range: none", ""}, true,
                 replyOf(206, false)},
        HeadCase{"RangeOfARedirectIsForgotten",
                 {"HTTP/1.1 302 Found", "Location: /x", "Content-Range: bytes 1-2/3", "",
                  "HTTP/1.1 206 Partial", ""},
                 true, replyOf(206, false)}),
    [](const testing::TestParamInfo<HeadCase>& info) { return info.param.what; });

// Once the head has finished, further lines, even a new status line, return false and leave the
// reply and bodyWanted as they were.
TEST(HttpResponseHead, TrailersChangeNothing) {
  HttpResponse response;
  for (const char* line : {"HTTP/1.1 200 OK", "Content-Length: 10", ""}) response.addHeaderLine(line);
  ASSERT_TRUE(response.finished());
  for (const char* line : {"Content-Length: 99", "HTTP/1.1 500 Oops", ""}) {
    EXPECT_FALSE(response.addHeaderLine(line));
  }
  EXPECT_EQ(response.reply().status, 200);
  EXPECT_EQ(response.reply().lengthText, "10");
  EXPECT_TRUE(response.bodyWanted());
}

// Input text, the expected result, and the first byte and total expected on success.
struct RangeCase {
  const char* text;
  bool ok;
  uint64_t first;
  uint64_t total;
};

// Quotes make the empty text visible in failure output.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ContentRange : public testing::TestWithParam<RangeCase> {};

// Accepts "bytes first-last/total" with a single space. Success writes both outputs, and a "*"
// total is written as 0. On failure neither output changes.
TEST_P(ContentRange, ReadsOnlyThePlainForm) {
  const RangeCase& c = GetParam();
  uint64_t first = 7, total = 7;  // untouched on failure
  EXPECT_EQ(parseContentRange(c.text, &first, &total), c.ok) << c.text;
  EXPECT_EQ(first, c.ok ? c.first : 7u) << c.text;
  EXPECT_EQ(total, c.ok ? c.total : 7u) << c.text;
}

// The largest values accepted are 2^63-2 and 2^63-1, while a last of 2^63 or a 20-digit total is
// refused. Text after the total is allowed, but a reversed or negative range, a doubled space, a
// missing total, a missing last byte or another unit fails. Cases are named by index because their
// texts are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentRange,
    testing::Values(RangeCase{"bytes 0-9/10", true, 0, 10}, RangeCase{"bytes 5-5/*", true, 5, 0},
                    RangeCase{"bytes 9223372036854775806-9223372036854775807/9223372036854775807",
                              true, 9223372036854775806u, 9223372036854775807u},
                    RangeCase{"bytes 0-9223372036854775808/10", false, 0, 0},
                    RangeCase{"bytes 0-9/10 trailing", true, 0, 10},
                    RangeCase{"bytes 0-9/92233720368547758070", false, 0, 0},
                    RangeCase{"bytes 9-0/10", false, 0, 0}, RangeCase{"bytes -5-9/10", false, 0, 0},
                    RangeCase{"bytes  0-9/10", false, 0, 0}, RangeCase{"bytes 0-9", false, 0, 0},
                    RangeCase{"bytes 0-9/", false, 0, 0}, RangeCase{"bytes 0-", false, 0, 0},
                    RangeCase{"items 0-9/10", false, 0, 0}, RangeCase{"bytes", false, 0, 0},
                    RangeCase{"", false, 0, 0}),
    [](const testing::TestParamInfo<RangeCase>& info) { return "Text" + std::to_string(info.index); });

}  // namespace
}  // namespace corvanth
