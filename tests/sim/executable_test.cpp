// kv7143-sim as a script runs it: the PTY line, a transfer, and the memory file at exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "sample_frames.h"
#include "slave_line.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kReplyTimeout = 2000ms;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A directory of the test's own: runs side by side never share its files.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = testing::TempDir() + "kv7143-sim-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// kv7143-sim started with `options` as a script starts it, and its device
// read from the first line it prints.
::testing::AssertionResult StartSimulator(const std::string& options, FILE*& sim,
                                          std::string& device) {
  sim = popen((std::string(KV7143_SIM_PATH) + " " + options).c_str(), "r");
  if (sim == nullptr) return ::testing::AssertionFailure() << "it could not be started";
  char first[256] = {};
  if (fgets(first, sizeof first, sim) == nullptr) {
    return ::testing::AssertionFailure() << "it printed nothing";
  }
  const std::string line = first;
  if (line.rfind("PTY /", 0) != 0) return ::testing::AssertionFailure() << "it printed " << line;
  device = line.substr(4, line.size() - 5);
  return ::testing::AssertionSuccess();
}

TEST(SimulatorExecutable, ProgramsAndWritesTheMemoryAfterTheReset) {
  const ScratchDir scratch;
  const std::string appOut = scratch.File("app.bin");
  FILE* sim = nullptr;
  std::string device;
  ASSERT_TRUE(StartSimulator("--loader --app-erase-units 1 --app-erase-unit-ms 0 --app-out " +
                                 appOut + " --exit-after-reset --timeout 20",
                             sim, device));

  {
    SlaveLine line(device);
    const std::pair<std::string, std::string> exchanges[] = {
        {"AE\r\n", "\x81\r\n*\r\nOK\r\n"},
        {"AP\r\n", "OK\r\n"},
        {kAppFrame1, "OK\r\n"},
        {kAppFrame2, "OK\r\n"},
        {kMarker, "Checksum OK\r\n"},
        {"RS\r\n", "OK\r\n"},
    };
    for (const auto& [send, reply] : exchanges) {
      line.Send(send);
      EXPECT_EQ(line.Receive(reply.size(), kReplyTimeout), reply);
    }
  }

  const int status = pclose(sim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(appOut), kAppFrames12Memory);
}

// Behind a slow adapter every reply comes the delay late; the restart after
// the reset is over by the time its OK has come, and the application reports
// the new software given on the command line.
TEST(SimulatorExecutable, ReportsTheUpgradeAfterTheRestartBehindASlowAdapter) {
  constexpr auto kDelay = 100ms;
  FILE* sim = nullptr;
  std::string device;
  ASSERT_TRUE(StartSimulator(
      "--loader --app-erase-units 0 --data-erase-units 0 --reboot-ms 50 --reply-delay-ms 100"
      " --version-after-upgrade 3.02 --chemistry-set-after-upgrade 41 --close-at cmd:8 --summary"
      " --timeout 20",
      sim, device));
  {
    SlaveLine line(device);
    const std::pair<std::string, std::string> exchanges[] = {
        {"AE\r\n", "\x80\r\nOK\r\n"},
        {"AP\r\n", "OK\r\n"},
        {kAppFrame1, "OK\r\n"},
        {kMarker, "Checksum OK\r\n"},
        {"DE\r\n", "\x80\r\nOK\r\n"},
        {"DP\r\n", "OK\r\n"},
        {HexBytes("07 00 02 00 00 11 22 C3"), "OK\r\n"},
        {kMarker, "OK\r\n"},
        {"RS\r\n", "OK\r\n"},
        {"IID\r\n", "KV/7143 V3.02\r\n"},
        {"$PID\r\n", "41\r\n"},
    };
    for (const auto& [send, reply] : exchanges) {
      const auto sent = std::chrono::steady_clock::now();
      line.Send(send);
      EXPECT_EQ(line.Receive(reply.size(), kReplyTimeout), reply);
      EXPECT_GE(std::chrono::steady_clock::now() - sent, kDelay) << reply;
    }
    line.Send("\r\n");  // the eighth command: the device vanishes
    EXPECT_TRUE(line.HungUp(kReplyTimeout));
  }
  std::string summary;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, sim) != nullptr) summary += chunk;
  const int status = pclose(sim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(summary.find("\nafter the restart: version 3.02, chemistry set 41\n"),
            std::string::npos)
      << summary;
}

// The options that shape the restart and the erase's answer, as a script
// gives them: escapes in the bytes, times in milliseconds.
TEST(SimulatorExecutable, RestartLinesAndAGivenEraseAnswerFromTheCommandLine) {
  const ScratchDir scratch;
  const std::string transcript = scratch.File("transcript.txt");
  FILE* sim = nullptr;
  std::string device;
  ASSERT_TRUE(
      StartSimulator("--reboot-ms 0 --restart-chatter-ms 20 --restart-chatter-for 60"
                     " --app-erase-reply 'Failed\\r\\nX\\r\\n' --transcript " +
                         transcript + " --exit-after-reset --timeout 20",
                     sim, device));
  {
    SlaveLine line(device);
    line.Send("$LDR\r");
    EXPECT_EQ(line.Receive(3 * 12, kReplyTimeout), "restarting\r\nrestarting\r\nrestarting\r\n");
    EXPECT_EQ(line.Receive(1, 100ms), "");
    line.Send("AE\r\n");
    EXPECT_EQ(line.Receive(11, kReplyTimeout), "Failed\r\nX\r\n");
    line.Send("RS\r\n");
    EXPECT_EQ(line.Receive(4, kReplyTimeout), "OK\r\n");
  }
  const int status = pclose(sim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(ReadFile(transcript).find("the last of 3 lines sent while restarting"),
            std::string::npos)
      << ReadFile(transcript);
}

}  // namespace
