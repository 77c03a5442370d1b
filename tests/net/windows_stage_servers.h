// What the WinINet cases share about the loopback servers that
// scripts/test-windows starts for them (a program under Wine cannot start
// the Linux servers itself): their environment and the pattern file.
#ifndef CORVANTH_TESTS_NET_WINDOWS_STAGE_SERVERS_H_
#define CORVANTH_TESTS_NET_WINDOWS_STAGE_SERVERS_H_

#include <cstddef>
#include <cstdlib>
#include <string>

namespace corvanth::windows_stage {

// "pattern.bin" in the servers' root holds these bytes.
constexpr size_t kPatternSize = 70000;

inline std::string patternBytes() {
  std::string bytes(kPatternSize, '\0');
  for (size_t i = 0; i < kPatternSize; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// A variable of the environment; empty when it is not set.
inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The servers' ports, from CORVANTH_TEST_HTTP_PORT and CORVANTH_TEST_FTP_PORT;
// false when either is missing (the cases then skip).
inline bool serverPorts(std::string* http, std::string* ftp) {
  *http = environment("CORVANTH_TEST_HTTP_PORT");
  *ftp = environment("CORVANTH_TEST_FTP_PORT");
  return !http->empty() && !ftp->empty();
}

// What a case says when it skips for want of the servers.
constexpr const char kNoServers[] =
    "no loopback servers named (scripts/test-windows starts them)";

}  // namespace corvanth::windows_stage

#endif  // CORVANTH_TESTS_NET_WINDOWS_STAGE_SERVERS_H_
