// transfer_bench: how fast kv7143-upgrade moves image files to the simulated
// instrument, against a plain loop over the same line and against the time a
// 115200 baud line needs, and what the utility costs while it waits.
// Prints a Markdown table; progress goes to standard error.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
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
  int unpacedRuns = 5;
  int pacedRuns = 3;
  int idleSeconds = 10;
  bool memory = true;
  bool ours = true;
  bool baseline = true;
  std::string utility = KV_UTILITY_PATH;
};

constexpr char kUsage[] =
    "usage: transfer_bench [options]\n"
    "  --runs N          unpaced upgrades per side (5)\n"
    "  --paced-runs N    upgrades per side at 115200 baud, about 80 s each (3; 0: none)\n"
    "  --idle-seconds N  idle time of the utility to measure (10; 0: none)\n"
    "  --no-memory       skip the upgrade under Xvfb that measures peak memory\n"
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
    } else if (option == "--no-memory") {
      settings.memory = false;
    } else if (option == "--only" && hasValue) {
      const std::string side = argv[++i];
      if (side != "ours" && side != "baseline") return std::nullopt;
      settings.ours = side == "ours";
      settings.baseline = side == "baseline";
    } else if (option == "--utility" && hasValue) {
      settings.utility = argv[++i];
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

enum class Side { kOurs, kBaseline };

UpgradeRun RunOnce(Side side, const kvsim::SimOptions& options, const BenchImages& images,
                   std::chrono::seconds limit) {
  kvsim::Instrument instrument(options);
  instrument.Start();
  UpgradeRun run =
      side == Side::kOurs
          ? kv::bench::RunProductUpgrade(instrument.SlavePath(), images.Directory(), limit)
          : kv::bench::RunLockStepBaseline(instrument.SlavePath(), images);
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::optional<Settings> parsed = ParseSettings(argc, argv);
  if (!parsed) {
    std::cerr << kUsage;
    return 2;
  }
  const Settings& settings = *parsed;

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
  bool failed = false;
  const auto runSeries = [&](int runs, const kvsim::SimOptions& options, bool paced) {
    for (int i = 0; i < runs; ++i) {
      std::vector<UpgradeRun> results(2);
      // The two sides take turns at going first.
      std::vector<Side> order = sides;
      if (i % 2 == 1) std::reverse(order.begin(), order.end());
      for (const Side side : order) {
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
      if (!paced && sides.size() == 2 && results[0].application.records &&
          results[1].application.records) {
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
  std::optional<kv::bench::PeakMemory> memory;
  if (settings.memory) {
    std::cerr << "Peak memory of an upgrade under Xvfb...\n";
    memory = kv::bench::MeasurePeakMemory(settings.utility, images, UnpacedInstrument());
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
                 PacedCell(b, line.Seconds()), "–", target ? "≥ 98 %" : "–",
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
  if (memory) {
    std::string cell;
    if (memory->failure.empty()) {
      cell = Format("%.1f MiB", memory->peakKiB / 1024.0) +
             Format(" (%.1f MiB idle before Start)", memory->idleKiB / 1024.0);
    } else {
      cell = "not measured: " + memory->failure;
    }
    table.Row({"Peak resident memory (VmHWM) over an unpaced upgrade, under Xvfb", cell, "–", "–",
               "–", "–"});
    if (memory->failure.empty()) {
      table.Row({"The same upgrade: the real window's transfer (one run)",
                 Format("%.1f", memory->run.application.MicrosecondsPerRecord()) + " and " +
                     Format("%.1f", memory->run.chemistry.MicrosecondsPerRecord()) +
                     " µs/record (application, chemistry)",
                 "–", "–", "–", "–"});
    }
  }

  std::cout << "\nTransfer benchmark: medians of " << settings.unpacedRuns << " unpaced and "
            << settings.pacedRuns
            << " paced runs per side, [min–max] over the runs; the ratio is taken run by run.\n"
               "Records are S3 frames of 32 data bytes and end markers.\n\n";
  table.Print();
  return failed ? 1 : 0;
}
