// transfer_bench: how fast kv7143-upgrade moves image files to the simulated
// instrument, against a plain loop over the same line and against the time a
// 115200 baud line needs, and what the utility costs while it waits.
// Prints a Markdown table; progress goes to standard error.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_images.h"
#include "kvsim/instrument.h"
#include "line_time.h"
#include "lock_step_baseline.h"
#include "product_upgrade.h"
#include "upgrade_run.h"
#include "utility_probe.h"

namespace {

using kv::bench::BenchImages;
using kv::bench::LineTime;
using kv::bench::UpgradeRun;

constexpr int kPacedBaud = 115200;
constexpr auto kUnpacedLimit = std::chrono::seconds(120);
constexpr auto kPacedLimit = std::chrono::seconds(300);

struct Settings {
  int unpacedRuns = 9;
  int pacedRuns = 3;
  int idleSeconds = 10;
  int realRuns = 3;
  bool ours = true;
  bool baseline = true;
  std::string utility = KV_UTILITY_PATH;
  std::chrono::seconds quietWait{20};
  bool help = false;
};

constexpr char kUsage[] =
    "usage: transfer_bench [options]\n"
    "  --runs N          unpaced upgrades per side (9)\n"
    "  --paced-runs N    upgrades per side at 115200 baud, about 80 s each (3; 0: none)\n"
    "  --idle-seconds N  idle time of the utility to measure (10; 0: none)\n"
    "  --real-runs N     upgrades by the real executable under Xvfb, for its peak memory\n"
    "                    and its speed against a plain loop in a process of its own (3)\n"
    "  --quiet-wait S    before each upgrade, wait up to S seconds for the machine's other\n"
    "                    work to pause (20; 0: do not wait)\n"
    "  --only ours|baseline  run one side only (for profiling)\n"
    "  --utility PATH    the kv7143-upgrade executable to measure\n";

std::optional<Settings> ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--runs" && hasValue) {
      settings.unpacedRuns = std::atoi(argv[++i]);
    } else if (option == "--paced-runs" && hasValue) {
      settings.pacedRuns = std::atoi(argv[++i]);
    } else if (option == "--idle-seconds" && hasValue) {
      settings.idleSeconds = std::atoi(argv[++i]);
    } else if (option == "--quiet-wait" && hasValue) {
      settings.quietWait = std::chrono::seconds(std::atoi(argv[++i]));
    } else if (option == "--real-runs" && hasValue) {
      settings.realRuns = std::atoi(argv[++i]);
    } else if (option == "--only" && hasValue) {
      const std::string side = argv[++i];
      if (side != "ours" && side != "baseline") return std::nullopt;
      settings.ours = side == "ours";
      settings.baseline = side == "baseline";
    } else if (option == "--utility" && hasValue) {
      settings.utility = argv[++i];
    } else if (option == "--help") {
      settings.help = true;
    } else {
      return std::nullopt;
    }
  }
  return settings;
}

// The instrument answers at once; it already sits in its loader and erases
// in no time, so that the clock sees little but the transfer.
kvsim::SimOptions UnpacedInstrument() {
  kvsim::SimOptions options;
  options.startInLoader = true;
  options.appErase = {1, std::chrono::microseconds(0), false};
  options.dataErase = {1, std::chrono::microseconds(0), false};
  return options;
}

// A whole upgrade as a user sees it: an instrument at 2.14 with chemistry
// set 34 running its application, the erase and restart times as they are,
// both directions paced.
kvsim::SimOptions PacedInstrument() {
  kvsim::SimOptions options;
  options.baud = kPacedBaud;
  return options;
}

// The first three fields of /proc/loadavg: other work on the machine shows in
// every figure here.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Fraction of the machine's processor time that went to work over `span`,
// from /proc/stat.
double BusyFraction(std::chrono::milliseconds span) {
  const auto sample = [] {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    long long total = 0;
    long long idle = 0;
    long long value = 0;
    for (int field = 0; field < 10 && in >> value; ++field) {
      total += value;
      if (field == 3 || field == 4) idle += value;  // idle, iowait
    }
    return std::pair(total, idle);
  };
  const auto [total0, idle0] = sample();
  std::this_thread::sleep_for(span);
  const auto [total1, idle1] = sample();
  const long long total = total1 - total0;
  return total > 0 ? 1.0 - static_cast<double>(idle1 - idle0) / static_cast<double>(total) : 0;
}

// Other programs share this machine: before each upgrade, waits (up to
// `limit`) for half a second in which they left the processors nearly idle.
// False when the upgrade has to go ahead among them.
bool WaitForQuietMachine(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (BusyFraction(std::chrono::milliseconds(500)) > 0.15) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

enum class Side { kOurs, kBaseline };

UpgradeRun RunOnce(Side side, const kvsim::SimOptions& options, const BenchImages& images,
                   std::chrono::seconds limit) {
  kvsim::Instrument instrument(options);
  instrument.Start();
  UpgradeRun run =
      side == Side::kOurs
          ? kv::bench::RunProductUpgrade(instrument.SlavePath(), images.Directory(), limit)
          : kv::bench::RunLockStepBaseline(instrument.SlavePath(), images.Application(),
                                           images.Chemistry());
  kv::bench::ConcludeRun(instrument, images, run);
  return run;
}

struct Series {
  std::vector<double> values;

  void Add(double value) { values.push_back(value); }
  bool Empty() const { return values.empty(); }
  double Median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n == 0) return 0;
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  double Min() const { return *std::min_element(values.begin(), values.end()); }
  double Max() const { return *std::max_element(values.begin(), values.end()); }
};

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Grouped(double value) {
  const std::string digits = std::to_string(static_cast<long long>(value + 0.5));
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

// "median [min–max]" of a series, or "median" when it holds one value.
std::string Spread(const Series& series, const char* format) {
  if (series.Empty()) return "–";
  std::string text = Format(format, series.Median());
  if (series.values.size() > 1) {
    text += " [" + Format(format, series.Min()) + "–" + Format(format, series.Max()) + "]";
  }
  return text;
}

struct TransferSeries {
  Series microsecondsPerRecord;
  Series recordsPerSecond;
};

struct SideFigures {
  TransferSeries application;
  TransferSeries chemistry;
  Series cpuPerRecord;  // unpaced: the sending thread's time over every record
  Series pacedWallSeconds;
  Series pacedApplicationSeconds;
  Series pacedChemistrySeconds;
};

void Record(const UpgradeRun& run, SideFigures& figures, bool paced) {
  if (paced) {
    figures.pacedWallSeconds.Add(run.wallMicroseconds / 1e6);
    figures.pacedApplicationSeconds.Add(run.application.microseconds / 1e6);
    figures.pacedChemistrySeconds.Add(run.chemistry.microseconds / 1e6);
    return;
  }
  figures.cpuPerRecord.Add(run.senderCpuMicroseconds /
                           static_cast<double>(run.application.records + run.chemistry.records));
  figures.application.microsecondsPerRecord.Add(run.application.MicrosecondsPerRecord());
  figures.application.recordsPerSecond.Add(run.application.RecordsPerSecond());
  figures.chemistry.microsecondsPerRecord.Add(run.chemistry.MicrosecondsPerRecord());
  figures.chemistry.recordsPerSecond.Add(run.chemistry.RecordsPerSecond());
}

const char* SideName(Side side) { return side == Side::kOurs ? "kv7143-upgrade" : "plain loop"; }

std::string Verdict(bool met) { return met ? "met" : "**missed**"; }

class Table {
 public:
  void Row(const std::vector<std::string>& cells) {
    std::string line = "|";
    for (const std::string& cell : cells) line += " " + cell + " |";
    rows_.push_back(line);
  }
  void Print() const {
    std::cout << "| Measure | kv7143-upgrade | Plain loop (baseline) | Ours / baseline | Target |"
                 " Verdict |\n|---|---|---|---|---|---|\n";
    for (const std::string& row : rows_) std::cout << row << "\n";
  }

 private:
  std::vector<std::string> rows_;
};

void AddTransferRows(Table& table, const char* what, std::size_t records, const SideFigures& ours,
                     const SideFigures& base, const Series& appRatio, const Series& chemRatio,
                     bool application) {
  const TransferSeries& o = application ? ours.application : ours.chemistry;
  const TransferSeries& b = application ? base.application : base.chemistry;
  const Series& ratio = application ? appRatio : chemRatio;
  const auto cell = [](const TransferSeries& s) {
    if (s.microsecondsPerRecord.Empty()) return std::string("–");
    return Grouped(s.recordsPerSecond.Median()) + " records/s; " +
           Spread(s.microsecondsPerRecord, "%.1f") + " µs/record";
  };
  table.Row({std::string("Unpaced line: ") + what + ", " + Grouped(records) + " records", cell(o),
             cell(b), Spread(ratio, "%.2f"), "≤ 1.3",
             ratio.Empty() ? "–" : Verdict(ratio.Median() <= 1.3)});
}

std::string PacedCell(const Series& seconds, double lineSeconds) {
  if (seconds.Empty()) return "–";
  Series efficiency;
  for (double s : seconds.values) efficiency.Add(100 * lineSeconds / s);
  return Format("%.2f s", seconds.Median()) + ": " + Spread(efficiency, "%.2f") + " %";
}

double MedianEfficiency(const Series& seconds, double lineSeconds) {
  Series efficiency;
  for (double s : seconds.values) efficiency.Add(100 * lineSeconds / s);
  return efficiency.Median();
}

// Given "--plain-loop-apart DEVICE DIRECTORY", this program is only the
// plain loop, upgrading the instrument on DEVICE with the images in
// DIRECTORY; the benchmark starts it so, as a process of its own.
constexpr char kPlainLoopApart[] = "--plain-loop-apart";

int RunPlainLoopApart(const std::string& device, const std::string& directory) {
  try {
    const UpgradeRun run = kv::bench::RunLockStepBaseline(
        device, kv::bench::ReadImageFrames(directory + "/Appflash.hex"),
        kv::bench::ReadImageFrames(directory + "/Programs.hex"));
    if (run.Succeeded()) {
      std::cout << run.senderCpuMicroseconds << "\n";
      return 0;
    }
    std::cerr << run.failure << "\n";
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kPlainLoopApart)
    return RunPlainLoopApart(argv[2], argv[3]);

  QCoreApplication application(argc, argv);
  const std::optional<Settings> parsed = ParseSettings(argc, argv);
  if (!parsed || parsed->help) {
    (parsed ? std::cout : std::cerr) << kUsage;
    return parsed ? 0 : 2;
  }
  const Settings& settings = *parsed;
  const std::string loadBefore = LoadAverage();

  std::cerr << "Making image files with objcopy...\n";
  const BenchImages images;
  std::vector<Side> sides;
  if (settings.ours) sides.push_back(Side::kOurs);
  if (settings.baseline) sides.push_back(Side::kBaseline);

  SideFigures ours;
  SideFigures base;
  Series appRatio;
  Series chemRatio;
  Series cpuRatio;
  Series pacedRatio;
  bool failed = false;
  int busyRuns = 0;
  const auto runSeries = [&](int runs, const kvsim::SimOptions& options, bool paced) {
    for (int i = 0; i < runs; ++i) {
      std::vector<UpgradeRun> results(2);
      // The two sides take turns at going first.
      std::vector<Side> order = sides;
      if (i % 2 == 1) std::reverse(order.begin(), order.end());
      for (const Side side : order) {
        if (settings.quietWait.count() > 0 && !WaitForQuietMachine(settings.quietWait)) {
          ++busyRuns;
        }
        UpgradeRun run = RunOnce(side, options, images, paced ? kPacedLimit : kUnpacedLimit);
        std::cerr << (paced ? "paced " : "unpaced ") << i + 1 << "/" << runs << " "
                  << SideName(side) << ": ";
        if (!run.Succeeded()) {
          std::cerr << "FAILED: " << run.failure << "\n";
          failed = true;
          continue;
        }
        std::cerr << Format("%.2f", run.application.MicrosecondsPerRecord()) << " and "
                  << Format("%.2f", run.chemistry.MicrosecondsPerRecord()) << " µs/record, "
                  << Format("%.1f ms sender CPU, ", run.senderCpuMicroseconds / 1e3)
                  << Format("%.3f", run.wallMicroseconds / 1e6) << " s in all\n";
        Record(run, side == Side::kOurs ? ours : base, paced);
        results[side == Side::kOurs ? 0 : 1] = run;
      }
      const bool paired =
          sides.size() == 2 && results[0].application.records && results[1].application.records;
      if (paced && paired)
        pacedRatio.Add(results[0].wallMicroseconds / results[1].wallMicroseconds);
      if (!paced && paired) {
        appRatio.Add(results[0].application.microseconds / results[1].application.microseconds);
        chemRatio.Add(results[0].chemistry.microseconds / results[1].chemistry.microseconds);
        cpuRatio.Add(results[0].senderCpuMicroseconds / results[1].senderCpuMicroseconds);
      }
    }
  };
  runSeries(settings.unpacedRuns, UnpacedInstrument(), false);
  runSeries(settings.pacedRuns, PacedInstrument(), true);

  std::optional<kv::bench::IdleCost> idle;
  if (settings.idleSeconds > 0) {
    std::cerr << "Idle cost of " << settings.utility << " over " << settings.idleSeconds
              << " s...\n";
    idle = kv::bench::MeasureIdleCost(settings.utility, std::chrono::seconds(settings.idleSeconds));
  }
  std::vector<kv::bench::RealUpgrade> real;
  std::string realFailure;
  for (int i = 0; i < settings.realRuns; ++i) {
    std::cerr << "The real executable's upgrade under Xvfb " << i + 1 << "/" << settings.realRuns
              << "...\n";
    if (settings.quietWait.count() > 0 && !WaitForQuietMachine(settings.quietWait)) ++busyRuns;
    kv::bench::RealUpgrade run = kv::bench::MeasureRealUpgrade(
        settings.utility, images, UnpacedInstrument(), {"/proc/self/exe", kPlainLoopApart});
    if (run.failure.empty() && run.plainLoop.Succeeded()) {
      std::cerr << Format("%.1f and ", run.run.application.MicrosecondsPerRecord())
                << Format("%.1f µs/record, ", run.run.chemistry.MicrosecondsPerRecord())
                << run.contextSwitches << " context switches; plain loop "
                << Format("%.1f and ", run.plainLoop.application.MicrosecondsPerRecord())
                << Format("%.1f µs/record\n", run.plainLoop.chemistry.MicrosecondsPerRecord());
      real.push_back(run);
    } else {
      realFailure = run.failure.empty() ? run.plainLoop.failure : run.failure;
      std::cerr << "FAILED: " << realFailure << "\n";
    }
  }

  // The table.
  Table table;
  const std::size_t appRecords = images.Application().frames.size();
  const std::size_t chemRecords = images.Chemistry().frames.size();
  if (settings.unpacedRuns > 0) {
    AddTransferRows(table, "application 512 KiB", appRecords, ours, base, appRatio, chemRatio,
                    true);
    AddTransferRows(table, "chemistry 128 KiB", chemRecords, ours, base, appRatio, chemRatio,
                    false);
    const auto cpuCell = [](const Series& s) { return Spread(s, "%.1f") + " µs/record"; };
    table.Row({"Unpaced line: processor time of the sending thread, whole run per record",
               cpuCell(ours.cpuPerRecord), cpuCell(base.cpuPerRecord), Spread(cpuRatio, "%.2f"),
               "–", "–"});
  }
  if (settings.pacedRuns > 0) {
    const LineTime whole = kv::bench::WholeUpgradeLineTime(PacedInstrument(), images);
    const LineTime app = kv::bench::TransferLineTime(images.Application(), kPacedBaud);
    const LineTime chem = kv::bench::TransferLineTime(images.Chemistry(), kPacedBaud);
    const auto pacedRow = [&](const std::string& what, const LineTime& line, const Series& o,
                              const Series& b, bool target) {
      table.Row({what + Format(", line time %.2f s", line.Seconds()), PacedCell(o, line.Seconds()),
                 PacedCell(b, line.Seconds()), target ? Spread(pacedRatio, "%.3f") : "–",
                 target ? "≥ 98 %" : "–",
                 o.Empty() || !target ? "–" : Verdict(MedianEfficiency(o, line.Seconds()) >= 98)});
    };
    pacedRow("115200 baud, whole upgrade from the application: wall time, efficiency", whole,
             ours.pacedWallSeconds, base.pacedWallSeconds, true);
    pacedRow("115200 baud, application transfer alone", app, ours.pacedApplicationSeconds,
             base.pacedApplicationSeconds, false);
    pacedRow("115200 baud, chemistry transfer alone", chem, ours.pacedChemistrySeconds,
             base.pacedChemistrySeconds, false);
  }
  if (idle) {
    std::string cell;
    if (idle->failure.empty()) {
      cell = Format("%.2f ms CPU = ", idle->cpuMilliseconds) +
             Format("%.4f %% of one core", idle->PercentOfOneCore()) + "; " +
             std::to_string(idle->clockTicks) + " clock ticks; " + std::to_string(idle->wakeUps) +
             " wake-ups" + Format(" (start-up to idle: %.0f ms CPU)", idle->startUpCpuMilliseconds);
    } else {
      cell = "not measured: " + idle->failure;
      failed = true;
    }
    table.Row({"Idle on the Program page, " + Format("%.0f s", idle->seconds) + ", offscreen", cell,
               "–", "–", "< 0.1 %",
               idle->failure.empty() ? Verdict(idle->PercentOfOneCore() < 0.1) : "–"});
  }
  if (settings.realRuns > 0) {
    Series idleMiB;
    Series peakMiB;
    SideFigures o;
    SideFigures b;
    Series appRealRatio;
    Series chemRealRatio;
    for (const kv::bench::RealUpgrade& run : real) {
      idleMiB.Add(run.idleKiB / 1024.0);
      peakMiB.Add(run.peakKiB / 1024.0);
      Record(run.run, o, false);
      Record(run.plainLoop, b, false);
      appRealRatio.Add(run.run.application.microseconds / run.plainLoop.application.microseconds);
      chemRealRatio.Add(run.run.chemistry.microseconds / run.plainLoop.chemistry.microseconds);
    }
    const std::string failure = real.empty() ? "not measured: " + realFailure : "";
    table.Row({"Peak resident memory (VmHWM) over an unpaced upgrade, under Xvfb",
               real.empty() ? failure
                            : Spread(peakMiB, "%.1f") + " MiB (" + Spread(idleMiB, "%.1f") +
                                  " MiB idle before Start)",
               "–", "–", "–", "–"});
    if (!real.empty()) {
      const auto cell = [](const TransferSeries& app, const TransferSeries& chem,
                           const Series& cpu) {
        return Spread(app.microsecondsPerRecord, "%.1f") + " and " +
               Spread(chem.microsecondsPerRecord, "%.1f") + " µs/record; " + Spread(cpu, "%.1f") +
               " µs processor time per record";
      };
      table.Row(
          {"The same upgrade, application and chemistry: the real executable with its "
           "window, a process apart from the instrument",
           cell(o.application, o.chemistry, o.cpuPerRecord),
           cell(b.application, b.chemistry, b.cpuPerRecord) + " (in a process of its own)",
           Spread(appRealRatio, "%.2f") + " and " + Spread(chemRealRatio, "%.2f"), "–", "–"});
    }
  }

  std::cout << "\nTransfer benchmark: medians of " << settings.unpacedRuns << " unpaced, "
            << settings.pacedRuns << " paced and " << settings.realRuns
            << " real-window runs per side, [min–max] over the runs; ratios are taken run by run.\n"
               "Records are S3 frames of 32 data bytes and end markers. Load average before: "
            << loadBefore << "; after: " << LoadAverage() << ". " << busyRuns
            << " upgrades ran while other programs kept the machine busy.\n\n";
  table.Print();
  return failed ? 1 : 0;
}
