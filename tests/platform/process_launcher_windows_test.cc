// Starting the game on Windows: CreateProcessA takes the command line as
// the settings hold it, finds the program through the system's search, and
// the client does not wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/process_launcher.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

// Waits (generously) for a started program's one effect.
bool appears(const std::string& path) {
  for (int i = 0; i < 1000 && !fileExists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fileExists(path);
}

class LaunchWindowsTest : public ::testing::Test {
 protected:
  LaunchWindowsTest() : cwd_(game_.path()) {}
  TempDir game_;
  ScopedCurrentDir cwd_;
};

TEST_F(LaunchWindowsTest, TheCommandLineReachesTheProgramAsWritten) {
  // cmd.exe is found on the system's path; the quoted argument keeps its
  // blank, and the redirection lands in the current directory.
  ASSERT_TRUE(launchProcess("cmd.exe /c echo \"one two\" 1kor1> started.txt"));
  ASSERT_TRUE(appears(game_.file("started.txt")));
  std::string text;
  for (int i = 0; i < 500 && text.find('\n') == std::string::npos; ++i) {
    text = readFile(game_.file("started.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(text.find("\"one two\" 1kor1"), std::string::npos) << text;
}

TEST_F(LaunchWindowsTest, NothingToStartIsAFailure) {
  for (const char* line : {"", "   ", "no-such-game-here.exe 1kor1"}) {
    EXPECT_FALSE(launchProcess(line)) << "'" << line << "'";
  }
}

}  // namespace
}  // namespace corvanth
