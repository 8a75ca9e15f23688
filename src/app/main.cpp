// kv7143-upgrade: upgrades a KV/7143 instrument over its serial line. With
// no arguments, or only --images and --trace, it opens its window; with an
// action (--run, --identify, --check, --list-ports, --help, --version) it
// works on the command line.
#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_line_options.h"
#include "error_display.h"
#include "exit_codes.h"
#include "main_form.h"
#include "native_paths.h"
#include "parent_console.h"
#include "port_map.h"
#include "process_outputs.h"
#include "run_upgrade.h"
#include "session_inputs.h"
#include "termination_signals.h"
#include "trace_file.h"
#include "upgrade_session.h"
#include "window_start.h"

namespace {

// Qt takes the locale from the environment; numbers are written the same
// way under every one of them.
void KeepNumbersPlain() { std::setlocale(LC_NUMERIC, "C"); }

// Where no window can open, what the command line offers instead.
std::string NoWindowAdvice() {
  return "Without a display, use the command line, e.g. 'kv7143-upgrade --run --port 1'.\n" +
         kv::app::UsageText() + "Try 'kv7143-upgrade --help'.\n";
}

int RunWindow(int argc, char* argv[], const kv::app::CommandLineOptions& options,
              const std::vector<std::string>& arguments) {
  if (const auto missing = kv::app::MissingDisplay()) {
    std::fprintf(stderr, "kv7143-upgrade: the window cannot open: %s.\n%s", missing->c_str(),
                 NoWindowAdvice().c_str());
    std::fflush(stderr);
    // A platform started without a screen is half made (linuxfb keeps the
    // input handlers it opened) and is not to be torn down; nothing of ours
    // is open yet.
    std::_Exit(kv::app::kExitUsage);
  }
  kv::serial::PortMap ports = kv::serial::PortMap::FromEnvironment();
  const std::string directory = kv::app::ChosenImageDirectory(options.imageDirectory);
  // A trace that cannot be is refused before the window opens, as any other
  // wrong word of the command line.
  if (!options.tracePath.empty()) {
    const std::string problem = kv::app::TracePathProblem(
        options.tracePath, kv::app::UpgradeSession::Untouchable(directory, ports));
    if (!problem.empty()) {
      std::fprintf(stderr, "kv7143-upgrade: cannot write the trace file %s: %s\n",
                   options.tracePath.c_str(), problem.c_str());
      return kv::app::kExitUsage;
    }
  }
  kv::app::PlatformFailureExit platformFailure(NoWindowAdvice(), kv::app::kExitUsage);
  QApplication application(argc, argv);
  // Known before the window is made, and so before its trace is opened.
  if (const auto missing = kv::app::MissingScreen()) {
    std::fprintf(stderr, "kv7143-upgrade: the window cannot open: %s.\n%s", missing->c_str(),
                 NoWindowAdvice().c_str());
    std::fflush(stderr);
    // A platform started without a screen is half made (linuxfb keeps the
    // input handlers it opened) and is not to be torn down; nothing of ours
    // is open yet.
    std::_Exit(kv::app::kExitUsage);
  }
  KeepNumbersPlain();
  // Where a desktop names windows by their desktop entry (Wayland), the
  // installed entry's name and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("kv7143-upgrade"));
  int result = 1;
  std::string traceFailure;
  kv::app::Guarded([&] {
    kv::app::TMainForm MainForm(std::move(ports), directory, {options.tracePath, arguments});
    // Asked from outside to end: as if the user closed the window, also
    // from inside a message box.
    kv::app::TerminationSignals termination;
    QObject::connect(&termination, &kv::app::TerminationSignals::requested, &MainForm, [&] {
      MainForm.close();
      QApplication::quit();
    });
    MainForm.show();
    platformFailure.End();
    result = QApplication::exec();
    traceFailure = MainForm.EndTrace();
  });
  if (!traceFailure.empty()) {
    std::fprintf(stderr, "kv7143-upgrade: warning: the trace file %s is incomplete: %s\n",
                 options.tracePath.c_str(), traceFailure.c_str());
  }
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before anything is opened: a missing stdout is never a device's number.
  kv::app::GuardProcessOutputs();
  const std::vector<std::string> arguments = kv::app::ProgramArguments(argc, argv);
  const kv::app::ParsedCommandLine parsed = kv::app::ParseCommandLine(arguments);
  bool console = true;
  if (!parsed.options || parsed.options->action != kv::app::CommandLineOptions::Action::Window) {
    console = kv::app::UseParentConsole();
  }
  if (!parsed.options) {
    const std::string text = "kv7143-upgrade: " + parsed.error + "\n" + kv::app::UsageText() +
                             "Try 'kv7143-upgrade --help'.\n";
    // A file dropped on the program, or a shortcut with arguments, starts it
    // without a console to read this on.
    if (console) {
      std::fputs(text.c_str(), stderr);
      // A script that asked for JSON reads the ending as JSON too.
      if (std::find(arguments.begin(), arguments.end(), "--json") != arguments.end()) {
        kv::app::PrintJsonUsageError(parsed.error);
      }
    } else {
      kv::app::ReportWithoutConsole(text);
    }
    return kv::app::kExitUsage;
  }
  if (parsed.options->action == kv::app::CommandLineOptions::Action::Window) {
    return RunWindow(argc, argv, *parsed.options, arguments);
  }
  // A reader of the output that goes away ends the printing, never a run.
  kv::app::IgnoreClosedOutput();
  QCoreApplication application(argc, argv);
  KeepNumbersPlain();
  try {
    return kv::app::RunCommandLine(*parsed.options, arguments);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return kv::app::kExitInternalError;
  }
}
