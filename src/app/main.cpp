// kv7143-upgrade: upgrades a KV/7143 instrument over its serial line. With
// no arguments, or only --images and --trace, it opens its window; with an
// action (--run, --check, --list-ports, --help, --version) it works on the
// command line.
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_line_options.h"
#include "error_display.h"
#include "main_form.h"
#include "native_paths.h"
#include "parent_console.h"
#include "port_map.h"
#include "termination_signals.h"
#include "window_start.h"

namespace {

// Where no window can open, what the command line offers instead.
std::string NoWindowAdvice() {
  return "Without a display, use the command line, e.g. 'kv7143-upgrade --run --port 1'.\n" +
         kv::app::UsageText() + "Try 'kv7143-upgrade --help'.\n";
}

int RunWindow(int argc, char* argv[], const kv::app::CommandLineOptions& options) {
  if (const auto missing = kv::app::MissingDisplay()) {
    std::fprintf(stderr, "kv7143-upgrade: the window cannot open: %s.\n%s", missing->c_str(),
                 NoWindowAdvice().c_str());
    return kv::app::kExitUsage;
  }
  kv::app::PlatformFailureExit platformFailure(NoWindowAdvice(), kv::app::kExitUsage);
  QApplication application(argc, argv);
  platformFailure.End();
  int result = 1;
  kv::app::Guarded([&] {
    kv::app::TMainForm MainForm(kv::serial::PortMap::FromEnvironment(), options.imageDirectory,
                                options.tracePath);
    // Asked from outside to end: as if the user closed the window, also
    // from inside a message box.
    kv::app::TerminationSignals termination;
    QObject::connect(&termination, &kv::app::TerminationSignals::requested, &MainForm, [&] {
      MainForm.close();
      QApplication::quit();
    });
    MainForm.show();
    result = QApplication::exec();
  });
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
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
    } else {
      kv::app::ReportWithoutConsole(text);
    }
    return kv::app::kExitUsage;
  }
  if (parsed.options->action == kv::app::CommandLineOptions::Action::Window) {
    return RunWindow(argc, argv, *parsed.options);
  }
  QCoreApplication application(argc, argv);
  try {
    return kv::app::RunCommandLine(*parsed.options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return kv::app::kExitInternalError;
  }
}
