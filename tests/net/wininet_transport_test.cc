// The WinINet transport against the loopback test servers of tests/servers.
//
// A program under Wine cannot start the Linux servers itself, so
// scripts/test-windows starts them on free ports before ctest and names
// them here:
//   CORVANTH_TEST_HTTP_PORT  http_server.py --root DIR
//   CORVANTH_TEST_FTP_PORT   ftp_server.py --root DIR
//   CORVANTH_TEST_HTTP_LOG   its --request-log file, as a Windows path
// DIR holds "pattern.bin" (kPatternSize bytes of patternBytes()) and a
// directory "sub" holding "inner.txt" ("inner\n"). Without the variables
// the cases are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/wininet/wininet_transport.h"
#include "net/windows_stage_servers.h"

namespace corvanth {
namespace {

using windows_stage::environment;
using windows_stage::kPatternSize;
using windows_stage::patternBytes;

// Collects the body; can stop after a number of receive or tick calls.
class Collector : public ByteReceiver {
 public:
  bool receive(const char* data, size_t n) override {
    ++pieces;
    bytes.append(data, n);
    return stopAtPiece == 0 || pieces < stopAtPiece;
  }
  bool tick() override {
    ++ticks;
    return !stopAtFirstTick;
  }

  std::string bytes;
  int pieces = 0;
  int ticks = 0;
  int stopAtPiece = 0;  // 0: never
  bool stopAtFirstTick = false;
};

class WinInetTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!windows_stage::serverPorts(&httpPort_, &ftpPort_)) {
      GTEST_SKIP() << windows_stage::kNoServers;
    }
    TransportLimits limits;
    limits.connectSeconds = 10;
    limits.stallSeconds = 10;
    transport_ = openWinInetTransport(limits, ProxyChoice::direct);
    ASSERT_NE(transport_, nullptr);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + httpPort_ + path;
  }

  // One GET; the reply onReply saw lands in reply.
  TransportResult get(const std::string& path, uint64_t from, Collector* body, HttpReply* reply,
                      bool acceptReply = true) {
    return transport_->httpGet(
        url(path), from,
        [&](const HttpReply& r) {
          *reply = r;
          return acceptReply;
        },
        body);
  }

  std::unique_ptr<FtpLink> connect() {
    TransportResult why = TransportResult::ok;
    auto link = transport_->connectFtp("127.0.0.1:" + ftpPort_, &why);
    EXPECT_NE(link, nullptr) << static_cast<int>(why);
    return link;
  }

  std::string httpPort_, ftpPort_;
  std::unique_ptr<Transport> transport_;
};

TEST_F(WinInetTransportTest, HttpGetDeliversTheWholeBodyWithItsLength) {
  Collector body;
  HttpReply reply;
  EXPECT_EQ(get("/pattern.bin", 0, &body, &reply), TransportResult::ok);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.hasLength);
  EXPECT_EQ(reply.lengthText, std::to_string(kPatternSize));
  EXPECT_FALSE(reply.hasRange);
  EXPECT_TRUE(body.bytes == patternBytes());  // no dump of 70000 bytes
  EXPECT_GE(body.ticks, body.pieces);  // a tick after every piece
}

TEST_F(WinInetTransportTest, HttpGetFromAnOffsetGetsTheRestOrTheWhole) {
  Collector body;
  HttpReply reply;
  EXPECT_EQ(get("/pattern.bin", 1000, &body, &reply), TransportResult::ok);
  // A server without ranges answers 200 with everything; the layer above
  // then starts over. Either way the reply says which it is.
  if (reply.status == 206) {
    EXPECT_TRUE(reply.hasRange);
    EXPECT_EQ(reply.rangeFirst, 1000u);
    EXPECT_EQ(reply.rangeTotal, kPatternSize);
    EXPECT_TRUE(body.bytes == patternBytes().substr(1000));
  } else {
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.hasRange);
    EXPECT_TRUE(body.bytes == patternBytes());
  }
}

TEST_F(WinInetTransportTest, HttpAnswersEndAsTheLayerAboveExpects) {
  struct Case {
    const char* path;
    TransportResult result;
    int status;
    bool hasLength;
    size_t bodySize;
  } cases[] = {
      {"/missing.bin", TransportResult::refused, 404, true, 0},  // no error page as body
      {"/fault/not-found/x", TransportResult::refused, 404, true, 0},
      {"/fault/chunked/x", TransportResult::ok, 200, false, 500},
      {"/fault/empty/x", TransportResult::ok, 200, true, 0},
      {"/fault/drop/x", TransportResult::networkError, 200, true, 300},  // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Collector body;
    HttpReply reply;
    EXPECT_EQ(get(c.path, 0, &body, &reply), c.result);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.hasLength, c.hasLength);
    EXPECT_EQ(body.bytes.size(), c.bodySize);
  }
}

TEST_F(WinInetTransportTest, AnyOfTheThreeStopsAbortsTheGet) {
  {
    SCOPED_TRACE("reply refused");
    Collector body;
    HttpReply reply;
    EXPECT_EQ(get("/pattern.bin", 0, &body, &reply, false), TransportResult::aborted);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(body.pieces, 0);
  }
  {
    SCOPED_TRACE("receive says stop");
    Collector body;
    body.stopAtPiece = 1;
    HttpReply reply;
    EXPECT_EQ(get("/pattern.bin", 0, &body, &reply), TransportResult::aborted);
    EXPECT_EQ(body.pieces, 1);
  }
  {
    SCOPED_TRACE("tick says stop");
    Collector body;
    body.stopAtFirstTick = true;
    HttpReply reply;
    EXPECT_EQ(get("/pattern.bin", 0, &body, &reply), TransportResult::aborted);
    EXPECT_LT(body.bytes.size(), kPatternSize);
  }
}

// A server that never answers keeps WinINet in its connect call, which has
// no handle of its own yet. A stop must end it at the next tick, not when
// WinINet's own time-outs (here far longer than the whole suite) run out,
// and the transport must serve the next request.
TEST_F(WinInetTransportTest, AStopEndsAGetStillWaitingForTheServer) {
  TransportLimits patient;
  patient.connectSeconds = 600;
  patient.stallSeconds = 600;
  auto transport = openWinInetTransport(patient, ProxyChoice::direct);
  ASSERT_NE(transport, nullptr);
  Collector body;
  body.stopAtFirstTick = true;
  bool replied = false;
  EXPECT_EQ(transport->httpGet(url("/fault/silent/x"), 0,
                               [&](const HttpReply&) { return replied = true; }, &body),
            TransportResult::aborted);
  EXPECT_FALSE(replied);
  EXPECT_EQ(body.ticks, 1);

  Collector next;
  EXPECT_EQ(transport->httpGet(url("/pattern.bin"), 0, [](const HttpReply&) { return true; },
                               &next),
            TransportResult::ok);
  EXPECT_EQ(next.bytes.size(), kPatternSize);
}

TEST_F(WinInetTransportTest, HttpRequestsCarryTheAgentText) {
  const std::string log = environment("CORVANTH_TEST_HTTP_LOG");
  if (log.empty()) GTEST_SKIP() << "no request log named";
  Collector body;
  HttpReply reply;
  ASSERT_EQ(get("/sub/inner.txt", 0, &body, &reply), TransportResult::ok);
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("GET\t/sub/inner.txt\tPatch Client"), std::string::npos) << text.str();
}

TEST_F(WinInetTransportTest, NoServerIsANetworkErrorAndABadHostIsRefused) {
  Collector body;
  HttpReply reply;
  // Port 1 on loopback: nothing listens there on a test machine.
  EXPECT_EQ(transport_->httpGet("http://127.0.0.1:1/x", 0, [](const HttpReply&) { return true; },
                                &body),
            TransportResult::networkError);
  TransportResult why = TransportResult::ok;
  EXPECT_EQ(transport_->connectFtp("127.0.0.1:1", &why), nullptr);
  EXPECT_EQ(why, TransportResult::networkError);
  for (const char* host : {"127.0.0.1:abc", "127.0.0.1:0", ":21", "127.0.0.1:70000"}) {
    SCOPED_TRACE(host);
    why = TransportResult::ok;
    EXPECT_EQ(transport_->connectFtp(host, &why), nullptr);
    EXPECT_EQ(why, TransportResult::refused);
  }
}

TEST_F(WinInetTransportTest, FtpListsWithSizesAndKeepsTheDirectoryOnARefusedChange) {
  auto link = connect();
  ASSERT_NE(link, nullptr);
  std::vector<FtpListEntry> entries;
  ASSERT_EQ(link->list(&entries), TransportResult::ok);
  bool sawPattern = false, sawSub = false;
  for (const FtpListEntry& e : entries) {
    if (e.name == "pattern.bin") sawPattern = e.size == kPatternSize;
    if (e.name == "sub") sawSub = true;  // directories are entries too
  }
  EXPECT_TRUE(sawPattern);
  EXPECT_TRUE(sawSub);

  EXPECT_EQ(link->changeDirectory("no-such-directory"), TransportResult::refused);
  ASSERT_EQ(link->list(&entries), TransportResult::ok);  // still the top directory
  EXPECT_GE(entries.size(), 2u);

  ASSERT_EQ(link->changeDirectory("sub"), TransportResult::ok);
  ASSERT_EQ(link->list(&entries), TransportResult::ok);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "inner.txt");
  EXPECT_EQ(entries[0].size, 6u);
  EXPECT_EQ(link->changeDirectory("/"), TransportResult::ok);
}

TEST_F(WinInetTransportTest, FtpRetrievesBinaryFilesWholeOrFromAnOffset) {
  auto link = connect();
  ASSERT_NE(link, nullptr);
  Collector whole;
  EXPECT_EQ(link->retrieve("pattern.bin", 0, &whole), TransportResult::ok);
  EXPECT_TRUE(whole.bytes == patternBytes());

  Collector rest;
  EXPECT_EQ(link->retrieve("pattern.bin", 50000, &rest), TransportResult::ok);
  EXPECT_EQ(rest.bytes.size(), kPatternSize - 50000);
  EXPECT_TRUE(rest.bytes == patternBytes().substr(50000));

  // The connection serves more after a retrieve, and a missing file is a
  // definite answer.
  Collector missing;
  EXPECT_EQ(link->retrieve("missing.bin", 0, &missing), TransportResult::refused);
  EXPECT_TRUE(missing.bytes.empty());
  Collector again;
  EXPECT_EQ(link->retrieve("pattern.bin", 0, &again), TransportResult::ok);
  EXPECT_EQ(again.bytes.size(), kPatternSize);
}

}  // namespace
}  // namespace corvanth
