// sim_cost: what the simulated instrument itself costs per paced record, so
// that the paced rows of bench/run.sh are known to measure the senders and
// not the simulator. One application transfer at 115200 baud of RECORDS
// frames of 32 data bytes (the bench images' size) from a plain blocking loop
// in this process's main thread; the instrument's thread is the only other
// one, so the process's processor time less the main thread's is the
// instrument's, and so are the other threads' voluntary context switches (one
// for each wait in poll that ended). Prints one line of names and figures:
//   sim_cost records N cpu_us C wakeups W wall_us T line_us L line_percent P
// per record: the instrument's processor time and wake-ups, the exchange's
// wall time and the time the line needs for it (frame and OK at ten bit times
// a byte), and the line time as a share of the wall time.
// Usage: sim_cost [RECORDS]   (2000)
#include <time.h>
#include <unistd.h>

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

int Measure(int records) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < records; ++i) frames.push_back(Frame(i));
  kvsim::SimOptions options = UnpacedInstrument();
  options.baud = kPacedBaud;
  kvsim::Instrument instrument(options);
  instrument.Start();
  BlockingLine line(instrument.SlavePath());
  line.Send(upgrade::kEraseAppCommand);
  while (line.ReadLine() != upgrade::kOkReply) {
  }
  Expect(line.Exchange(upgrade::kProgramAppCommand), upgrade::kOkReply);

  const Clock::time_point start = Clock::now();
  const double processStart = CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
  const double ownStart = CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
  const long wakeUpsStart = OtherThreadsWakeUps();
  for (const auto& frame : frames) {
    line.Send(frame.data(), frame.size());
    Expect(line.ReadLine(), upgrade::kOkReply);
  }
  const long wakeUps = OtherThreadsWakeUps() - wakeUpsStart;
  const double simulatorCpu = CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart -
                              (CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - ownStart);
  const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();

  if (instrument.Summary().app.dataBytes != frames.size() * kDataBytes) {
    throw std::runtime_error("the instrument did not store every frame");
  }
  const double lineMicroseconds =
      static_cast<double>(frames.front().size() + std::string_view(upgrade::kOkReply).size()) *
      10e6 / kPacedBaud;
  std::printf(
      "sim_cost records %d cpu_us %.2f wakeups %.2f wall_us %.1f line_us %.1f line_percent %.2f\n",
      records, simulatorCpu / records, static_cast<double>(wakeUps) / records, wall / records,
      lineMicroseconds, 100 * lineMicroseconds * records / wall);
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
