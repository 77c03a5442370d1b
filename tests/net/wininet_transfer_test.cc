// The shared transfer layer (staging, resume, retries, the end of a body at
// its length) on the WinINet transport, through the client's own download
// calls, against the loopback servers that scripts/test-windows starts with
// faults, since a program under Wine cannot start them:
//   CORVANTH_TEST_HTTP_PORT  http_server.py --root DIR with the faults
//                            /cut.bin=cut-once, /once.bin=error-once and
//                            /hold.bin=hold-open
//   CORVANTH_TEST_FTP_PORT   ftp_server.py --root DIR --cut-once cut.bin=30000
//   CORVANTH_TEST_HTTP_LOG   the HTTP server's request log, as a Windows path
// cut.bin, once.bin and hold.bin hold the same bytes as pattern.bin
// (wininet_transport_test.cc). The one-time faults are spent by the first
// request, so each case runs once per start of the servers. Without the
// variables the cases are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "client/patch_client.h"
#include "support/recording_dialog_host.h"
#include "support/temp_dir.h"
#include "net/windows_stage_servers.h"

namespace corvanth {
namespace {

using windows_stage::environment;
using windows_stage::kPatternSize;
using windows_stage::patternBytes;

class WinInetTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!windows_stage::serverPorts(&httpPort_, &ftpPort_)) {
      GTEST_SKIP() << windows_stage::kNoServers;
    }
    // Short enough that a body waited on until the server closes (two
    // minutes for hold.bin) fails the case.
    TransferLimits& limits = client_.transferLimits();
    limits.firstPauseSeconds = 0.01;
    limits.stallSeconds = 5;
    limits.connectSeconds = 5;
    client_.bindControls(&host_);
    ASSERT_TRUE(client_.openInternet());
  }

  bool downloadHttp(const char* name) {
    return client_.downloadHttpFile(("127.0.0.1:" + httpPort_).c_str(), "", name);
  }

  // The HTTP request log's lines for path (other suites share the log).
  std::vector<std::string> requestsFor(const std::string& path) const {
    std::ifstream log(environment("CORVANTH_TEST_HTTP_LOG"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      if (line.find("\t" + path + "\t") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  std::string httpPort_, ftpPort_;
  TempDir game_;
  ScopedCurrentDir inGame_{game_.path()};
  RecordingDialogHost host_;
  PatchClient client_{Env::defaultEnv(), Language::usEnglish};
};

// Cut at half: the second request asks for the rest (Range) from a little
// before the cut, the repeated bytes proving the continuation, and the file
// is whole, with nothing staged left behind.
TEST_F(WinInetTransferTest, HttpCutAtHalfContinuesFromTheFirstMissingByte) {
  ASSERT_TRUE(downloadHttp("cut.bin"));
  EXPECT_TRUE(readFile(game_.file("cut.bin")) == patternBytes());
  const std::vector<std::string> requests = requestsFor("/cut.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("bytes=17500-"), std::string::npos) << requests[1];
  EXPECT_EQ(client_.bytesFetched(), kPatternSize + 17500);
  EXPECT_EQ(filesIn(game_.path()), std::vector<std::string>{"cut.bin"});
}

// A 503, then the file: the retry gets it.
TEST_F(WinInetTransferTest, HttpServerErrorIsRetried) {
  ASSERT_TRUE(downloadHttp("once.bin"));
  EXPECT_TRUE(readFile(game_.file("once.bin")) == patternBytes());
  EXPECT_EQ(requestsFor("/once.bin").size(), 2u);
}

// The whole body, then a connection held open: complete with the last byte,
// well before the server closes or the stall time-out ends the transfer.
TEST_F(WinInetTransferTest, HttpBodyHeldOpenCompletesAtItsLength) {
  ASSERT_TRUE(downloadHttp("hold.bin"));
  EXPECT_TRUE(readFile(game_.file("hold.bin")) == patternBytes());
}

// FTP cut after 30,000 bytes: the retry continues from 15,000 (REST), the
// repeated half proving it, and the file is whole.
TEST_F(WinInetTransferTest, FtpCutContinuesFromTheFirstMissingByte) {
  ASSERT_TRUE(client_.connectFtp(("127.0.0.1:" + ftpPort_).c_str()));
  ASSERT_TRUE(client_.changeFtpDirectory("/"));
  ASSERT_GT(client_.listFtpDirectory(), 0);
  ASSERT_TRUE(client_.downloadFtpFile("cut.bin"));
  EXPECT_TRUE(readFile(game_.file("cut.bin")) == patternBytes());
  EXPECT_EQ(client_.bytesFetched(), kPatternSize + 15000);
}

}  // namespace
}  // namespace corvanth
