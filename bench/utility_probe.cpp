/*
 * Measures the real utility as a separate process, reading its costs from /proc while a simulated
 * instrument in this process plays the other end. MeasureIdleCost runs it without a display and
 * compares counters before and after a quiet span. MeasureRealUpgrade gives it a virtual X
 * display, presses Start through xdotool and waits for the instrument's reset, then repeats the
 * upgrade with a plain loop in its own process. Both wait until the port is open and the window
 * has settled before taking their first readings, so that start-up work stays out of the
 * differences.
 */
#include "utility_probe.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "kvsim/instrument.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// xdotool searches for this text, so it has to match the title of the utility's window.
constexpr char kWindowTitle[] = "KV/7143 Software Upgrade";
constexpr auto kStartUpLimit = std::chrono::seconds(20);
// After the port is open the window still has its idle page to show.
constexpr auto kSettleTime = std::chrono::seconds(1);
constexpr auto kUpgradeLimit = std::chrono::seconds(300);

// A file that cannot be opened gives an empty text, so a thread that ends between being listed and
// being read adds nothing to a sum.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sum of one numeric field over every thread of the process.
template <typename Field>
long long SumOverThreads(pid_t pid, Field field) {
  long long sum = 0;
  std::error_code error;
  // The error code keeps a missing process from throwing here: the listing is then empty and the
  // sum 0. Threads that have already ended are not listed, so their counts are not included.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    sum += field(task.path());
  }
  return sum;
}

// Nanoseconds on a processor, as the scheduler counts them.
long long CpuNanoseconds(pid_t pid) {
  return SumOverThreads(pid, [](const fs::path& task) {
    long long onCpu = 0;
    // The first number in schedstat is the time spent running; it stays 0 if the text is empty.
    std::istringstream(ReadText(task / "schedstat")) >> onCpu;
    return onCpu;
  });
}

long long ContextSwitches(pid_t pid) {
  return SumOverThreads(pid, [](const fs::path& task) {
    long long switches = 0;
    std::istringstream status(ReadText(task / "status"));
    std::string name;
    long long value = 0;
    // The file is read word by word, with the colon as part of the label, and the number after a
    // matching label is added. Voluntary and forced switches both count.
    while (status >> name) {
      if (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:") {
        status >> value;
        switches += value;
      }
    }
    return switches;
  });
}

// utime + stime of /proc/PID/stat, in clock ticks.
long ClockTicks(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The program name in parentheses may itself hold spaces or parentheses, so counting starts
  // after the last one: "12 (a b) S 1" leaves "S 1", where S is field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Fields 3 to 13, then utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> field;
  fields >> utime >> stime;
  return utime + stime;
}

// Gives the number after the label, for example 51200 from "VmHWM: 51200 kB", or 0 if the label is
// absent.
long StatusKiB(pid_t pid, const std::string& name) {
  std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string word;
  while (status >> word) {
    if (word == name + ":") {
      long value = 0;
      status >> value;
      return value;
    }
  }
  return 0;
}

// An open descriptor appears in /proc as a link to its file, so this sees the port being opened
// without the utility's help. The link's text must equal `device` exactly. A descriptor closed in
// the meantime reads as an empty path and does not match.
bool HoldsDevice(pid_t pid, const std::string& device) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    if (fs::read_symlink(fd.path(), linkError) == device) return true;
  }
  return false;
}

// Waits until the utility has opened the port and settled; false when it
// ended or did not get there in time.
bool WaitUntilIdle(ChildProcess& utility, const std::string& device) {
  const Clock::time_point deadline = Clock::now() + kStartUpLimit;
  while (!HoldsDevice(utility.Pid(), device)) {
    // Wait serves both as the 50 ms pause between looks and as the test for a utility that has
    // ended.
    if (Clock::now() > deadline || utility.Wait(std::chrono::milliseconds(50))) return false;
  }
  std::this_thread::sleep_for(kSettleTime);
  // The utility may also have ended during the settling time, so it is checked once more without
  // waiting.
  return !utility.Wait(std::chrono::milliseconds(0));
}

// An X server of its own on a display number nobody uses.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Display numbers 140 to 239 are tried in turn, passing over those with a socket or lock file.
    // A server that shows no socket within 10 s is dropped and the next number is tried. If none
    // works, the name still holds the last attempt, so Running must be asked before Name is used.
    for (int number = 140; number < 240 && !server_; ++number) {
      const std::string digits = std::to_string(number);
      const fs::path socket = fs::path("/tmp/.X11-unix") / ("X" + digits);
      const fs::path lock = fs::path("/tmp") / (".X" + digits + "-lock");
      if (fs::exists(socket) || fs::exists(lock)) continue;
      name_ = ":" + digits;
      server_.emplace(std::vector<std::string>{"Xvfb", name_, "-screen", "0", "1024x768x24",
                                               "-nolisten", "tcp"});
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
      // The socket's appearance tells that the server takes connections. Waiting on the process
      // paces the loop and ends it early if the server exits.
      while (!fs::exists(socket) && Clock::now() < deadline &&
             !server_->Wait(std::chrono::milliseconds(50))) {
      }
      if (!fs::exists(socket)) server_.reset();
    }
  }

  bool Running() const { return server_.has_value(); }
  const std::string& Name() const { return name_; }

 private:
  std::optional<ChildProcess> server_;
  std::string name_;
};

// The command is taken by value because the device path and image directory are appended to it.
// The instrument is a new one, so nothing from the utility's upgrade is left in its memory or
// transcript.
UpgradeRun RunPlainLoopApart(std::vector<std::string> command, const BenchImages& images,
                             const kvsim::SimOptions& options) {
  UpgradeRun run;
  try {
    kvsim::Instrument instrument(options);
    instrument.Start();
    command.push_back(instrument.SlavePath());
    command.push_back(images.Directory());
    // It reports the processor time it used.
    const std::optional<std::string> output = RunForOutput(command, {}, kUpgradeLimit);
    if (!output) {
      run.failure = "the plain loop in its own process failed";
      return run;
    }
    run.senderCpuMicroseconds = std::atof(output->c_str());
    ConcludeRun(instrument, images, run);
  } catch (const std::exception& error) {
    run.failure = error.what();
  }
  return run;
}

}  // namespace

IdleCost MeasureIdleCost(const std::string& utility, std::chrono::seconds span) {
  IdleCost cost;
  try {
    kvsim::Instrument instrument;
    instrument.Start();
    ChildProcess process({utility}, {{"QT_QPA_PLATFORM", "offscreen"},
                                     {"KV7143_SERIAL_PORTS", instrument.SlavePath()}});
    if (!WaitUntilIdle(process, instrument.SlavePath())) {
      cost.failure = "the utility did not open its port";
      return cost;
    }
    const long long cpuBefore = CpuNanoseconds(process.Pid());
    const long long switchesBefore = ContextSwitches(process.Pid());
    const long ticksBefore = ClockTicks(process.Pid());
    // The counters are read in the same order before and after the sleep, so the small cost of
    // reading them shifts both ends alike.
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(span);
    const long long cpuAfter = CpuNanoseconds(process.Pid());
    const long long switchesAfter = ContextSwitches(process.Pid());
    const long ticksAfter = ClockTicks(process.Pid());
    // The measured time is reported, not the requested span, since the sleep and the readings can
    // take longer.
    cost.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Readings from a process that has ended would be meaningless, so they are discarded here.
    if (process.Wait(std::chrono::milliseconds(0))) {
      cost.failure = "the utility ended while idle";
      return cost;
    }
    cost.cpuMilliseconds = static_cast<double>(cpuAfter - cpuBefore) / 1e6;
    // The counter runs from the start of the process, so its first reading is the cost of starting
    // and settling.
    cost.startUpCpuMilliseconds = static_cast<double>(cpuBefore) / 1e6;
    cost.wakeUps = static_cast<long>(switchesAfter - switchesBefore);
    cost.clockTicks = ticksAfter - ticksBefore;
  } catch (const std::exception& error) {
    cost.failure = error.what();
  }
  return cost;
}

RealUpgrade MeasureRealUpgrade(const std::string& utility, const BenchImages& images,
                               const kvsim::SimOptions& options,
                               const std::vector<std::string>& plainLoop) {
  // `failure` covers the utility's upgrade; a failure of the plain loop is left in
  // plainLoop.failure.
  RealUpgrade peak;
  if (!OnPath("Xvfb") || !OnPath("xdotool")) {
    peak.failure = "needs Xvfb and xdotool";
    return peak;
  }
  try {
    // Declared before the process, and so destroyed after it: the display outlasts the utility's
    // handle.
    VirtualDisplay display;
    if (!display.Running()) {
      peak.failure = "Xvfb did not start";
      return peak;
    }
    // The utility reads its image files from its own directory.
    const fs::path copy = fs::path(images.Directory()) / "kv7143-upgrade";
    // Overwriting lets the same image directory serve for more than one measurement.
    fs::copy_file(utility, copy, fs::copy_options::overwrite_existing);
    kvsim::Instrument instrument(options);
    instrument.Start();
    const std::map<std::string, std::string> x11 = {{"DISPLAY", display.Name()}};
    ChildProcess process({copy.string()},
                         {{"DISPLAY", display.Name()},
                          {"QT_QPA_PLATFORM", "xcb"},
                          {"KV7143_SERIAL_PORTS", instrument.SlavePath()}},
                         images.Directory());
    if (!WaitUntilIdle(process, instrument.SlavePath())) {
      peak.failure = "the utility did not open its port";
      return peak;
    }
    const auto found =
        RunForOutput({"xdotool", "search", "--name", kWindowTitle}, x11, std::chrono::seconds(5));
    // xdotool prints one window per line and the first is taken: "41\n57\n" gives "41".
    const std::string window = found ? found->substr(0, found->find('\n')) : std::string();
    if (window.empty()) {
      peak.failure = "the utility's window was not found";
      return peak;
    }
    // VmHWM is the highest resident size so far and does not fall, so it has to be read before
    // Start for the idle figure to exclude the upgrade.
    peak.idleKiB = StatusKiB(process.Pid(), "VmHWM");

    const long long cpuBefore = CpuNanoseconds(process.Pid());
    const long long switchesBefore = ContextSwitches(process.Pid());
    const Clock::time_point start = Clock::now();
    // The key goes to whichever window has the focus, so the focus must have arrived first; --sync
    // waits for it. Both xdotool calls fall within the measured wall time.
    if (!RunForOutput({"xdotool", "windowfocus", "--sync", window}, x11, std::chrono::seconds(5)) ||
        !RunForOutput({"xdotool", "key", "--clearmodifiers", "alt+s"}, x11,
                      std::chrono::seconds(5))) {
      peak.failure = "xdotool could not press Start";
      return peak;
    }
    // The end is taken from the instrument, as the utility's window is not asked about its state.
    if (!instrument.WaitForReset(kUpgradeLimit)) {
      peak.failure = "the upgrade did not end in the instrument's reset";
      return peak;
    }
    peak.run.wallMicroseconds =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    peak.peakKiB = StatusKiB(process.Pid(), "VmHWM");
    peak.run.senderCpuMicroseconds =
        static_cast<double>(CpuNanoseconds(process.Pid()) - cpuBefore) / 1e3;
    peak.contextSwitches = ContextSwitches(process.Pid()) - switchesBefore;
    ConcludeRun(instrument, images, peak.run);
    if (!peak.run.Succeeded()) {
      peak.failure = peak.run.failure;
      return peak;
    }
  } catch (const std::exception& error) {
    peak.failure = error.what();
    return peak;
  }
  // By now the utility, its instrument and the display have gone out of scope, so the plain loop
  // is measured after them and not beside them.
  peak.plainLoop = RunPlainLoopApart(plainLoop, images, options);
  return peak;
}

}  // namespace kv::bench
