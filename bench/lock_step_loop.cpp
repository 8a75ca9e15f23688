// lock_step_loop: the floor of a lock-step transfer on this machine. The same
// dialogue as an upgrade, over the same kind of pseudo-terminal to the same
// simulated instrument, as a plain blocking loop in one thread with no Qt.
// Frames are built from the image files before the clock starts, so each
// record costs one write and the reads of its reply.
//
//   lock_step_loop [--paced] IMAGE_DIR    against an instrument in this
//       process, as transfer_bench runs the utility; prints what it does
//   lock_step_loop --device PATH IMAGE_DIR    against an instrument in
//       another process, as the real executable meets one; prints WALL_US
//       CPU_US only, the phases being the instrument's to time
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "line_dialogue.h"
#include "one_upgrade.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A read that finds nothing for this long ends the run (VTIME, tenths of a
// second), so a lost reply costs no extra system call per read.
constexpr cc_t kReadTimeoutTenths = 50;

class BlockingLine {
 public:
  explicit BlockingLine(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = kReadTimeoutTenths;
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
      ::close(fd_);
      throw std::system_error(errno, std::generic_category(), "tcsetattr " + path);
    }
  }
  ~BlockingLine() { ::close(fd_); }
  BlockingLine(const BlockingLine&) = delete;
  BlockingLine& operator=(const BlockingLine&) = delete;

  void Send(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = ::write(fd_, bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "write");
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
  }
  void Send(std::string_view text) { Send(text.data(), text.size()); }

  // The next line, LF included.
  std::string ReadLine() {
    for (;;) {
      const std::size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        std::string lineText = pending_.substr(0, lf + 1);
        pending_.erase(0, lf + 1);
        return lineText;
      }
      char buffer[256];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::system_error(errno, std::generic_category(), "read");
      if (got == 0) throw std::runtime_error("no reply within 5 s");
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  std::string Exchange(std::string_view command) {
    Send(command);
    return ReadLine();
  }

 private:
  int fd_;
  std::string pending_;
};

void Expect(const std::string& reply, std::string_view expected, const char* after) {
  if (reply != expected) throw std::runtime_error(std::string("unexpected reply after ") + after);
}

void Erase(BlockingLine& line, std::string_view command) {
  line.Send(command);
  for (;;) {
    const std::string reply = line.ReadLine();
    if (reply == line::kOk) return;
    if (reply == line::kFailed) throw std::runtime_error("the erase failed");
  }
}

void Program(BlockingLine& line, std::string_view command, const ImageFrames& image,
             std::string_view markerReply) {
  Expect(line.Exchange(command), line::kOk, "the programming command");
  for (const auto& frame : image.frames) {
    line.Send(frame.data(), frame.size());
    Expect(line.ReadLine(), frame.size() == 1 ? markerReply : line::kOk, "a frame");
  }
}

// An instrument running its application is asked for nothing it does not
// need: it is told to restart into its loader and left 3000 ms, as the
// upgrade does.
UpgradeRun RunLockStep(const std::string& devicePath, const BenchImages& images) {
  UpgradeRun run;
  try {
    BlockingLine line(devicePath);
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadCpuMicroseconds();
    const std::string prompt = line.Exchange(line::kProbe);
    if (prompt == line::kApplicationPrompt) {
      line.Exchange(line::kIdentify);
      line.Exchange(line::kAskChemistrySet);
      line.Send(line::kEnterLoader);
      std::this_thread::sleep_until(Clock::now() + line::kLoaderStartWait);
      Expect(line.Exchange(line::kProbe), line::kLoaderReady, "the wake-up");
    } else {
      Expect(prompt, line::kLoaderReady, "the probe");
    }
    Erase(line, line::kEraseApplication);
    Program(line, line::kProgramApplication, images.application, line::kChecksumOk);
    Erase(line, line::kEraseData);
    Program(line, line::kProgramData, images.chemistry, line::kOk);
    Expect(line.Exchange(line::kReset), line::kOk, "the reset");
    run.senderCpuMicroseconds = ThreadCpuMicroseconds() - cpuStart;
    run.wallMicroseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  } catch (const std::exception& error) {
    run.failure = error.what();
  }
  return run;
}

// Against an instrument in another process: only the sender's figures.
int RunAgainstDevice(const std::string& device, const std::string& imageDirectory) {
  const UpgradeRun run = RunLockStep(device, ReadBenchImages(imageDirectory));
  if (!run.Succeeded()) throw std::runtime_error(run.failure);
  PrintSenderFigures(run);
  std::printf("\n");
  return 0;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--device") {
    try {
      return kv::bench::RunAgainstDevice(argv[2], argv[3]);
    } catch (const std::exception& error) {
      std::cerr << argv[0] << ": " << error.what() << "\n";
      return 1;
    }
  }
  return kv::bench::UpgradeOnce(
      argc, argv, [](const std::string& device, const kv::bench::BenchImages& images, bool) {
        return kv::bench::RunLockStep(device, images);
      });
}
