#include "run_upgrade.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "chosen_images.h"
#include "console_front.h"
#include "console_writer.h"
#include "dialogue_steps.h"
#include "native_paths.h"
#include "parent_console.h"
#include "port_map.h"
#include "port_reasons.h"
#include "port_survey.h"
#include "product_texts.h"
#include "run_ending.h"
#include "termination_signals.h"
#include "trace_file.h"
#include "upgrade_session.h"

namespace kv::app {
namespace {

using Clock = std::chrono::steady_clock;

int ExitCodeOf(upgrade::RunEnding ending) {
  switch (ending) {
    case upgrade::RunEnding::Programmed:
    case upgrade::RunEnding::UpgradeDue:
      return kExitProgrammed;
    case upgrade::RunEnding::NotNeeded:
      return kExitNotNeeded;
    case upgrade::RunEnding::Refused:
      return kExitRefused;
    case upgrade::RunEnding::NoConnection:
      return kExitNoConnection;
    case upgrade::RunEnding::ImageProblem:
      return kExitImageProblem;
    case upgrade::RunEnding::InstrumentFailure:
      return kExitInstrumentFailure;
    case upgrade::RunEnding::Cancelled:
      return kExitCancelled;
    case upgrade::RunEnding::None:
      break;
  }
  return kExitInternalError;
}

std::string Seconds(Clock::duration elapsed) {
  char digits[32];
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const auto end =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 1).ptr;
  return std::string(digits, end) + " s";
}

// The command line as a shell would take it back, for the trace.
std::string Quoted(const std::vector<std::string>& arguments) {
  std::string line = "kv7143-upgrade";
  for (const std::string& word : arguments) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_=+./:,@%") == std::string::npos;
    if (plain) {
      line += " " + word;
      continue;
    }
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += " " + quoted + "'";
  }
  return line;
}

// The port the options name: a number of the port map, or a device of its own.
struct ChosenPort {
  serial::PortMap map;
  int number;
  std::string shown;  // "port 3 (/dev/ttyUSB2)", or "/dev/ttyUSB2" when named
};

ChosenPort ChoosePort(const CommandLineOptions& options) {
  if (!options.portDevice.empty()) {
    return {serial::PortMap::NamedDevice(options.portDevice), 1, options.portDevice};
  }
  serial::PortMap map = serial::PortMap::FromEnvironment();
  const auto device = map.DevicePath(options.port);
  std::string shown = "port " + std::to_string(options.port);
  shown += device ? " (" + *device + ")" : " (no device)";
  return {std::move(map), options.port, shown};
}

// The instrument's state after a run that did not program it, for the user.
std::string LeftAs(const upgrade::UpgradeEngine& engine) {
  switch (engine.Condition()) {
    case upgrade::InstrumentCondition::Programmed:
      return {};
    case upgrade::InstrumentCondition::InLoader:
      return "The instrument is left in its loader; run again to finish the upgrade.";
    case upgrade::InstrumentCondition::Unconfirmed:
      return "Everything was written and accepted by the instrument, but it did not confirm its "
             "restart; switch it off and on, then check it with --identify.";
    case upgrade::InstrumentCondition::Untouched:
      break;
  }
  if (engine.LastEnding == upgrade::RunEnding::Cancelled) {
    return "The instrument is left as it was: nothing was changed.";
  }
  return {};
}

}  // namespace

int RunUpgrade(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  const Clock::time_point started = Clock::now();
  const bool identifyOnly = options.action == CommandLineOptions::Action::Identify;
  // Ctrl+C and SIGTERM cancel from the first moment on: before a run has
  // begun they end the command with nothing sent.
  TerminationSignals termination;
  ConsoleWriter console(stdout, stderr);
  ConsoleFront front(console, stdout, stderr, IsTerminal(stdout), options.quiet);
  const auto finish = [&](int code) {
    console.Finish();
    return code;
  };

  ChosenPort port = ChoosePort(options);
  const std::string directory = ImageDirectory(options);
  std::vector<std::string> untouchable = UpgradeSession::Untouchable(directory, port.map);
  if (!options.tracePath.empty()) {
    const std::string problem = TracePathProblem(options.tracePath, untouchable);
    if (!problem.empty()) {
      front.Say("error", "Cannot write the trace file " + options.tracePath + ": " + problem);
      return finish(kExitUsage);
    }
  }

  QObject owner;
  UpgradeSession session(port.map, directory, front, &owner);
  front.Watch(session.Engine());
  // A run copies the image files before it sends anything; Ctrl+C while it
  // copies a large one ends it there.
  session.Engine().SetCancelRequested([] { return TerminationSignals::Requested(); });

  if (!options.tracePath.empty()) {
    const std::string problem = session.TraceTo(options.tracePath, untouchable);
    if (!problem.empty()) {
      front.Say("error", "Cannot write the trace file " + options.tracePath + ": " + problem);
      return finish(kExitUsage);
    }
    session.TraceHeader("command", Quoted(arguments));
    const std::string device = port.map.DevicePath(port.number).value_or("");
    std::error_code error;
    const std::string resolved = PathText(std::filesystem::canonical(NativePath(device), error));
    session.TraceHeader("port", port.shown + (error || resolved == device ? std::string()
                                                                          : " -> " + resolved));
  }

  int exitCode = kExitInternalError;
  const auto endTrace = [&](const std::string& outcome) {
    const std::string failure = session.EndTrace(outcome);
    if (!failure.empty()) {
      front.Say("warning", "The trace file " + options.tracePath +
                               " is incomplete: " + failure);
    }
  };

  serial::ComPort& serialPort = session.Port();
  serialPort.SetComNumber(static_cast<uint16_t>(port.number));
  const std::string device = port.map.DevicePath(port.number).value_or("");
  try {
    serialPort.SetOpen(true);
  } catch (const std::exception& error) {
    const std::string why = serial::WhyUnusable(serialPort.OpenFailureReport(error));
    session.Note("error", std::string(kPortNotAvailableMessage) + " " + why);
    front.ShowMessage(kPortNotAvailableMessage, upgrade::MessageIcon::Error, why);
    exitCode = kExitNoConnection;
    endTrace("the port could not be opened, exit code " + std::to_string(exitCode));
    return finish(exitCode);
  }
  session.Note("event", port.shown + " open");
  front.Tell("Opened " + port.shown);
  const std::string adapter = serial::DescribeAdapter(serial::DetailsOf(device));
  if (!adapter.empty()) front.Tell("Adapter: " + adapter);

  QEventLoop loop;
  bool portFailed = false;
  front.onRunEnded = [&loop](upgrade::RunEnding) {
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  };
  // An error the engine does not handle (the port failing under it) ends
  // the run as a Cancel would, and counts as a lost connection.
  session.onHandlerError = [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      front.Say("error", e.what());
    } catch (...) {
      front.Say("error", "Unknown error");
    }
    portFailed = true;
    if (session.Engine().RunActive()) session.ProgramButtonClick();
  };
  QObject::connect(&termination, &TerminationSignals::requested, &loop, [&] {
    if (session.Engine().RunActive()) session.ProgramButtonClick();
  });

  session.ConnectResetClick();
  if (TerminationSignals::Requested()) {
    serialPort.SetOpen(false);
    front.Say("error", "Cancelled before anything was sent to the instrument.");
    endTrace("cancelled before the run began, exit code " + std::to_string(kExitCancelled));
    return finish(kExitCancelled);
  }
  if (identifyOnly) {
    session.IdentifyButtonClick();
  } else {
    session.ProgramButtonClick();  // Start
  }
  if (session.Engine().RunActive()) loop.exec();
  serialPort.SetOpen(false);

  const upgrade::UpgradeEngine& engine = session.Engine();
  exitCode = portFailed ? kExitNoConnection : ExitCodeOf(engine.LastEnding);
  const std::string outcome =
      std::string(portFailed ? "the port failed" : upgrade::RunEndingText(engine.LastEnding));
  const std::string left = LeftAs(engine);
  if (!left.empty()) front.Say("note", left);
  front.Tell("Outcome: " + outcome + " (exit code " + std::to_string(exitCode) + ") after " +
             Seconds(Clock::now() - started));
  endTrace(outcome + ", exit code " + std::to_string(exitCode) +
           (left.empty() ? std::string() : ". " + left));
  return finish(exitCode);
}

}  // namespace kv::app
