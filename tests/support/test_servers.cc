// Starting and stopping the test servers as child processes.
#include "support/test_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvanth {

namespace {

// One deadline for the whole wait for the port line in startProcess, not a limit per read: every
// poll shares the same 30000 ms.
constexpr int kStartTimeoutMs = 30000;
constexpr const char* kPython = "/usr/bin/python3";

// Joins the words with single spaces and no quoting, so the text only suits failure messages; an
// empty vector gives an empty string.
std::string joinCommand(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& word : command) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// Requests to the test servers must never go through a proxy that the
// environment names, so 127.0.0.1 joins the bypass lists.
void bypassProxiesForLoopback() {
  // Both spellings are set because tools differ in which one they read; setenv with overwrite 1
  // changes this process's environment, which the forked server also inherits.
  for (const char* variable : {"no_proxy", "NO_PROXY"}) {
    const char* current = std::getenv(variable);
    std::string list = current != nullptr ? current : "";
    // A substring test, so starting several servers in one process adds the entry only once.
    if (list.find("127.0.0.1") != std::string::npos) continue;
    list = list.empty() ? "127.0.0.1" : list + ",127.0.0.1";
    ::setenv(variable, list.c_str(), 1);
  }
}

}  // namespace

// A set, non-empty CORVANTH_SOURCE_DIR wins; an empty value counts as unset and falls back to two
// levels above the path the compiler recorded in __FILE__.
std::string testServersDir() {
  const char* source = std::getenv("CORVANTH_SOURCE_DIR");
  if (source != nullptr && *source != '\0') return std::string(source) + "/tests/servers";
  // This file is tests/support/test_servers.cc.
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "servers").string();
}

// Stops the child, closes the pipe and deletes the stderr file, so a server scoped to a test ends
// with it.
TestServer::~TestServer() { stop(); }

::testing::AssertionResult TestServer::startProcess(const std::vector<std::string>& command) {
  // Calling stop first lets a second start replace a running server, its pipe and its log file
  // instead of leaving them behind.
  stop();
  if (command.empty()) return ::testing::AssertionFailure() << "no server command";
  bypassProxiesForLoopback();
  // mkstemp rewrites the XXXXXX in place, so the array then holds the created file's name; that
  // file becomes the child's stderr and is read later by errorOutput.
  char errorTemplate[] = "/tmp/corvanth-server-XXXXXX";
  int errorFd = ::mkstemp(errorTemplate);
  if (errorFd < 0) return ::testing::AssertionFailure() << "cannot create a server log file";
  // Recorded at once so that stop() unlinks the file even when a later step of this start fails.
  errorPath_ = errorTemplate;
  int pipeFds[2];
  // Both ends are close-on-exec so the server does not inherit them; the dup2 copy onto its stdout
  // does not carry the flag and survives execv.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(errorFd);
    return ::testing::AssertionFailure() << "cannot create a pipe: " << std::strerror(errno);
  }
  // The pointers borrow command's strings; execv needs the list ended by a null pointer.
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::close(errorFd);
    return ::testing::AssertionFailure() << "cannot fork: " << std::strerror(errno);
  }
  if (child == 0) {
    // A crashed test must not leave its servers running.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal was armed too late and would not
    // come, so the child quits instead of running on orphaned.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(errorFd, STDERR_FILENO);
    // If /dev/null cannot be opened, the server keeps the test's stdin.
    int nullFd = ::open("/dev/null", O_RDONLY);
    if (nullFd >= 0) ::dup2(nullFd, STDIN_FILENO);
    ::execv(argv[0], argv.data());
    ::dprintf(STDERR_FILENO, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ::close(errorFd);
  pid_ = child;
  outputFd_ = pipeFds[0];

  // The first line is the port.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  // Reads in chunks of up to 256 bytes until a newline arrives; a chunk may already hold text past
  // the first line, which stays in line.
  while (line.find('\n') == std::string::npos) {
    // Recomputed on every pass, so retries after EINTR still end at the same deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waitFor{outputFd_, POLLIN, 0};
    int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
    // A signal interrupted poll; wait again with the time now left.
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the deadline passed and a negative value means another poll error; both end the
    // wait and make the start fail below.
    if (ready <= 0) break;
    char buffer[256];
    ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the server ended
    line.append(buffer, static_cast<size_t>(got));
  }
  // atoi takes the leading digits: "43117\n" gives 43117, while a traceback or an empty line gives
  // 0 and is rejected.
  int port = std::atoi(line.c_str());
  // A start counts only with a complete first line and a port in 1..65535.
  if (line.find('\n') == std::string::npos || port <= 0 || port > 65535) {
    // Read before stop(), which deletes the file holding the server's error text.
    std::string reason = errorOutput();
    stop();
    return ::testing::AssertionFailure()
           << "test server did not start: " << joinCommand(command) << "\n"
           << (line.empty() ? std::string() : "output: " + line + "\n") << reason;
  }
  listeningPort_ = port;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TestServer::startScript(const std::string& script,
                                                   const std::vector<std::string>& arguments) {
  std::vector<std::string> command{kPython, testServersDir() + "/" + script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return startProcess(command);
}

// Empty when no start has created a log file; otherwise the whole file as the child has written it
// so far.
std::string TestServer::errorOutput() const {
  if (errorPath_.empty()) return std::string();
  std::ifstream in(errorPath_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void TestServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A server that ignores the request is killed after five seconds.
    int status = 0;
    bool ended = false;
    // 500 checks 10 ms apart give the server about five seconds to exit after SIGTERM.
    for (int i = 0; i < 500 && !ended; ++i) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      // A result of 0 means still running and pid_ means reaped; an error other than EINTR, such
      // as no such child, leaves nothing to wait for, so the loop ends too.
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        ended = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // The blocking wait after SIGKILL reaps the child so no zombie remains; it is repeated only
    // when a signal interrupts it.
    if (!ended) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }
  if (outputFd_ >= 0) {
    ::close(outputFd_);
    outputFd_ = -1;
  }
  // Removes the stderr log; errorOutput returns empty after this.
  if (!errorPath_.empty()) {
    ::unlink(errorPath_.c_str());
    errorPath_.clear();
  }
  listeningPort_ = 0;
}

// Repeats the alphabet until there are at least 500 characters (20 copies, 520) and cuts to 500,
// giving 19 whole alphabets followed by "abcdef".
std::string HttpTestServer::faultBody() {
  std::string body;
  while (body.size() < 500) body += "abcdefghijklmnopqrstuvwxyz";
  return body.substr(0, 500);
}

::testing::AssertionResult HttpTestServer::start() {
  // port_ 0 lets the script pick a free port and report it on its first line.
  std::vector<std::string> arguments{"--port", std::to_string(port_), "--root", root_};
  if (!prefix_.empty()) arguments.insert(arguments.end(), {"--prefix", prefix_});
  // Each fault becomes one --fault path=mode pair, in the order fault() was called.
  for (const auto& [path, mode] : faults_) {
    arguments.insert(arguments.end(), {"--fault", path + "=" + mode});
  }
  if (!requestLog_.empty()) arguments.insert(arguments.end(), {"--request-log", requestLog_});
  return startScript("http_server.py", arguments);
}

::testing::AssertionResult FtpTestServer::start() {
  std::vector<std::string> arguments{"--port", std::to_string(port_), "--root", root_};
  // Each of these options takes name=bytes; the vectors keep call order and may hold a name more
  // than once.
  for (const auto& [name, bytes] : breaks_) {
    arguments.insert(arguments.end(), {"--break", name + "=" + std::to_string(bytes)});
  }
  for (const auto& [name, bytes] : cuts_) {
    arguments.insert(arguments.end(), {"--cut-once", name + "=" + std::to_string(bytes)});
  }
  for (const std::string& name : ignoreRest_) {
    arguments.insert(arguments.end(), {"--ignore-rest", name});
  }
  for (const auto& [name, bytes] : changes_) {
    arguments.insert(arguments.end(), {"--change-after-cut", name + "=" + std::to_string(bytes)});
  }
  if (dosListing_) arguments.insert(arguments.end(), {"--list-format", "dos"});
  if (noMlsd_) arguments.push_back("--no-mlsd");
  for (const auto& [name, size] : listExtras_) {
    arguments.insert(arguments.end(), {"--list-extra", name + "=" + std::to_string(size)});
  }
  if (!log_.empty()) arguments.insert(arguments.end(), {"--log", log_});
  return startScript("ftp_server.py", arguments);
}

::testing::AssertionResult HttpProxyTestServer::start() {
  // The port is fixed at 0 here, since this class has no port setter.
  std::vector<std::string> arguments{"--port", "0"};
  if (!log_.empty()) arguments.insert(arguments.end(), {"--log", log_});
  return startScript("http_proxy.py", arguments);
}

}  // namespace corvanth
