// sim_cost: what the simulated instrument itself costs per paced record, so
// that the paced rows of bench/run.sh are known to measure the senders and
// not the simulator. One application transfer at 115200 baud of RECORDS
// frames of 32 data bytes (the bench images' size) from a plain blocking loop
// in this process's main thread; the instrument's thread is the only other
// one, so the process's processor time less the main thread's is the
// instrument's, and so are the other threads' voluntary context switches (one
// for each wait in poll that ended). Then the same exchange against a bare
// responder that does nothing but the simulator's two waits (poll for the
// frame, read it, sleep until its reply is due, write the reply): this
// machine's floor for a paced record, which the simulator's own work adds to.
// Prints one line of names and figures, each per record:
//   sim_cost records N cpu_us C wakeups W wall_us T bare_cpu_us C0
//            bare_wakeups W0 bare_wall_us T0 line_us L line_percent P
// the simulator's processor time and wake-ups and the exchange's wall time,
// the same for the bare responder, the time the line needs (frame and OK at
// ten bit times a byte), and that as a share of the simulator's wall time.
// Usage: sim_cost [RECORDS]   (2000)
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_instrument.h"
#include "blocking_line.h"
#include "dialogue_texts.h"
#include "kvsim/instrument.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRecords = 2000;
constexpr std::size_t kDataBytes = 32;
constexpr std::uint32_t kFirstAddress = 0x00010000;

double CpuMicroseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Voluntary context switches of every thread of this process but the
// calling one: each is a wait in poll that ended.
long OtherThreadsWakeUps() {
  long total = 0;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
    }
  }
  return total;
}

// Frame i of a transfer: count, address, data, checksum (all adding up to
// 0xFF), as the loader takes them.
std::vector<std::uint8_t> Frame(int index) {
  const std::uint32_t address = kFirstAddress + static_cast<std::uint32_t>(index) * kDataBytes;
  std::vector<std::uint8_t> frame = {
      static_cast<std::uint8_t>(kDataBytes + 5), static_cast<std::uint8_t>(address >> 24),
      static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
      static_cast<std::uint8_t>(address)};
  for (std::size_t i = 0; i < kDataBytes; ++i) {
    frame.push_back(static_cast<std::uint8_t>(index * 7 + i * 13));
  }
  unsigned sum = 0;
  for (std::uint8_t byte : frame) sum += byte;
  frame.push_back(static_cast<std::uint8_t>(0xFF - (sum & 0xFF)));
  return frame;
}

void Expect(const std::string& reply, std::string_view expected) {
  if (reply != expected) throw std::runtime_error("unexpected reply " + reply);
}

constexpr std::size_t kReplyBytes = std::string_view(upgrade::kOkReply).size();

// Per record.
struct Cost {
  double cpuMicroseconds = 0;
  double wakeUps = 0;
  double wallMicroseconds = 0;
};

std::chrono::nanoseconds ByteTime() {
  return std::chrono::nanoseconds(10'000'000'000LL / kPacedBaud);
}

// Sends every frame and reads its OK; the wall time per record.
double Exchange(BlockingLine& line, const std::vector<std::vector<std::uint8_t>>& frames) {
  const Clock::time_point start = Clock::now();
  for (const auto& frame : frames) {
    line.Send(frame.data(), frame.size());
    Expect(line.ReadLine(), upgrade::kOkReply);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
         static_cast<double>(frames.size());
}

Cost MeasureSimulator(const std::vector<std::vector<std::uint8_t>>& frames) {
  kvsim::SimOptions options = UnpacedInstrument();
  options.baud = kPacedBaud;
  kvsim::Instrument instrument(options);
  instrument.Start();
  BlockingLine line(instrument.SlavePath());
  line.Send(upgrade::kEraseAppCommand);
  while (line.ReadLine() != upgrade::kOkReply) {
  }
  Expect(line.Exchange(upgrade::kProgramAppCommand), upgrade::kOkReply);

  const double processStart = CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
  const double ownStart = CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
  const long wakeUpsStart = OtherThreadsWakeUps();
  Cost cost;
  cost.wallMicroseconds = Exchange(line, frames);
  const double records = static_cast<double>(frames.size());
  cost.wakeUps = static_cast<double>(OtherThreadsWakeUps() - wakeUpsStart) / records;
  cost.cpuMicroseconds = (CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart -
                          (CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - ownStart)) /
                         records;
  if (instrument.Summary().app.dataBytes != frames.size() * kDataBytes) {
    throw std::runtime_error("the instrument did not store every frame");
  }
  return cost;
}

// The simulator's two waits and nothing else, on a pseudo-terminal of its own.
Cost MeasureBareResponder(const std::vector<std::vector<std::uint8_t>>& frames) {
  int master = -1;
  int slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  char name[256] = {};
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  const std::size_t frameBytes = frames.front().size();
  Cost cost;
  std::thread responder([&] {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const double cpuStart = CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
    char buffer[4096];
    for (std::size_t record = 0; record < frames.size(); ++record) {
      Clock::time_point firstRead{};
      for (std::size_t got = 0; got < frameBytes;) {
        pollfd readable{master, POLLIN, 0};
        ppoll(&readable, 1, nullptr, nullptr);
        if (got == 0) firstRead = Clock::now();
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count > 0) got += static_cast<std::size_t>(count);
      }
      const auto due = firstRead + static_cast<long>(frameBytes + kReplyBytes) * ByteTime();
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
      if (left.count() > 0) {
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                               static_cast<long>(left.count() % 1'000'000'000)};
        ppoll(nullptr, 0, &timeout, nullptr);
      }
      if (::write(master, upgrade::kOkReply, kReplyBytes) < 0) break;
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    const double records = static_cast<double>(frames.size());
    cost.cpuMicroseconds = (CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / records;
    cost.wakeUps = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / records;
  });
  {
    BlockingLine line(name);
    cost.wallMicroseconds = Exchange(line, frames);
  }
  responder.join();
  ::close(master);
  ::close(slave);
  return cost;
}

int Measure(int records) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < records; ++i) frames.push_back(Frame(i));
  const Cost simulator = MeasureSimulator(frames);
  const Cost bare = MeasureBareResponder(frames);
  const double lineMicroseconds =
      std::chrono::duration<double, std::micro>(
          static_cast<long>(frames.front().size() + kReplyBytes) * ByteTime())
          .count();
  std::printf(
      "sim_cost records %d cpu_us %.2f wakeups %.2f wall_us %.1f bare_cpu_us %.2f bare_wakeups "
      "%.2f bare_wall_us %.1f line_us %.1f line_percent %.2f\n",
      records, simulator.cpuMicroseconds, simulator.wakeUps, simulator.wallMicroseconds,
      bare.cpuMicroseconds, bare.wakeUps, bare.wallMicroseconds, lineMicroseconds,
      100 * lineMicroseconds / simulator.wallMicroseconds);
  return 0;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  int records = kv::bench::kDefaultRecords;
  if (argc > 2 ||
      (argc == 2 &&
       (std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), records).ec != std::errc{} ||
        records < 1))) {
    std::cerr << "usage: sim_cost [RECORDS]\n";
    return 2;
  }
  try {
    return kv::bench::Measure(records);
  } catch (const std::exception& error) {
    std::cerr << "sim_cost: " << error.what() << "\n";
    return 1;
  }
}
