#include "command_line.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "console_front.h"
#include "executable_directory.h"
#include "image_check.h"
#include "image_file.h"
#include "native_paths.h"
#include "parent_console.h"
#include "port_map.h"
#include "port_reasons.h"
#include "port_survey.h"
#include "product_texts.h"
#include "dialogue_steps.h"
#include "programming_phases.h"
#include "run_ending.h"
#include "termination_signals.h"
#include "transfer_time.h"
#include "upgrade_session.h"

namespace kv::app {
namespace {


// Byte for byte as the user gave it, made absolute so that messages name
// the file wherever the program runs.
std::string ImageDirectory(const CommandLineOptions& options) {
  if (options.imageDirectory.empty()) return image::ExecutableDirectory().value_or("");
  std::error_code error;
  const auto absolute = std::filesystem::absolute(NativePath(options.imageDirectory), error);
  return error ? options.imageDirectory : PathText(absolute.lexically_normal());
}

std::string Thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// --- --list-ports -------------------------------------------------------------

int ListPorts() {
  for (const serial::PortReport& report : serial::SurveyPorts(serial::PortMap::FromEnvironment())) {
    using Status = serial::PortReport::Status;
    std::string state;
    switch (report.status) {
      case Status::NoDevice:
        state = "no device";
        break;
      case Status::Missing:
        state = "not present";
        break;
      case Status::Free:
        state = "free";
        break;
      case Status::Held:
        state = "held by another program";
        break;
      case Status::Denied:
      case Status::Refused:
        state = "cannot be opened: " + report.reason;
        break;
    }
    std::printf("%d  %-28s %s\n", report.number,
                report.device.empty() ? "-" : report.device.c_str(), state.c_str());
    const std::string adapter = serial::DescribeAdapter(report.details);
    if (!adapter.empty()) std::printf("   %s\n", adapter.c_str());
  }
  return kExitProgrammed;
}

// --- --check ------------------------------------------------------------------

bool CheckOne(const std::string& directory, const upgrade::ImageProgramming& image) {
  const std::string path = image::JoinImagePath(directory, image.fileName);
  const image::ImageCheck check = image::CheckImage(path, image.layout);
  if (check.outcome != image::ImageCheck::Outcome::Complete) {
    std::printf("%s: stops a run\n  %s\n", path.c_str(),
                upgrade::ImageStopMessage(image, path, check.outcome).c_str());
    if (!check.problem.empty()) std::printf("  %s\n", check.problem.c_str());
    return false;
  }
  const std::uint64_t lineBytes = upgrade::PhaseLineBytes(check, image);
  std::printf("%s: programs completely\n", path.c_str());
  std::printf("  records     %s in %lld block%s\n", Thousands(check.records).c_str(), check.blocks,
              check.blocks == 1 ? "" : "s");
  std::printf("  data bytes  %s\n", Thousands(check.dataBytes).c_str());
  for (const auto& range : check.ranges) {
    std::printf("  addresses   0x%08X-0x%08llX\n", range.first,
                static_cast<unsigned long long>(range.end - 1));
  }
  std::printf("  frames      %s (%s bytes, end markers included)\n",
              Thousands(static_cast<std::uint64_t>(check.records + check.blocks)).c_str(),
              Thousands(check.frameBytes).c_str());
  std::printf("  line time   %.1f s at %d baud (%s bytes both ways)\n",
              upgrade::LineSeconds(lineBytes), upgrade::kLineBaud, Thousands(lineBytes).c_str());
  return true;
}

int CheckImages(const CommandLineOptions& options) {
  const std::string directory = ImageDirectory(options);
  if (directory.empty()) {
    std::fprintf(stderr, "error: the directory of this program could not be determined\n");
    return kExitImageProblem;
  }
  bool complete = true;
  for (const upgrade::ImageProgramming* image : upgrade::kImageSteps) {
    complete = CheckOne(directory, *image) && complete;
  }
  std::fflush(stdout);
  return complete ? kExitProgrammed : kExitImageProblem;
}

// --- --run --------------------------------------------------------------------

int ExitCodeOf(upgrade::RunEnding ending) {
  switch (ending) {
    case upgrade::RunEnding::Programmed:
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

// The image files, copied when the run starts: the phases open their files
// without sharing, and several runs may share one directory. A file that is
// not there is not copied; the run then says so about the user's directory.
bool CopyImages(const std::string& from, const std::string& to) {
  for (const upgrade::ImageProgramming* image : upgrade::kImageSteps) {
    const std::filesystem::path source = NativePath(from) / image->fileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error)) continue;
    if (!std::filesystem::copy_file(source, NativePath(to) / image->fileName, error)) return false;
  }
  return true;
}

int RunUpgrade(const CommandLineOptions& options) {
  const bool terminal = IsTerminal(stdout);
  ConsoleFront front(stdout, stderr, terminal, options.quiet);
  QObject owner;
  const std::string directory = ImageDirectory(options);
  UpgradeSession session(serial::PortMap::FromEnvironment(), directory, front, &owner);
  if (!options.tracePath.empty()) session.TraceTo(options.tracePath);
  front.runActive = [&session] { return session.Engine().RunActive(); };

  QTemporaryDir copies;
  const std::string copyDirectory = copies.path().toUtf8().toStdString();
  if (!directory.empty() && copies.isValid() && CopyImages(directory, copyDirectory)) {
    session.SetImageDirectory(copyDirectory);
    front.copiedDirectory = copyDirectory;
    front.shownDirectory = directory;
  }

  serial::ComPort& port = session.Port();
  port.SetComNumber(static_cast<uint16_t>(options.port));
  try {
    port.SetOpen(true);
  } catch (const std::exception& error) {
    const std::string device = port.Map().DevicePath(port.ComNumber()).value_or("");
    front.ShowMessage(kPortNotAvailableMessage, upgrade::MessageIcon::Warning,
                      serial::WhyUnusable(serial::ReportOpenFailure(options.port, device, error)));
    return kExitNoConnection;
  }
  session.Note("event", "port " + std::to_string(options.port) + " open");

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
      front.ShowMessage(e.what(), upgrade::MessageIcon::Error, {});
    } catch (...) {
      front.ShowMessage("Unknown error", upgrade::MessageIcon::Error, {});
    }
    portFailed = true;
    if (session.Engine().RunActive()) session.ProgramButtonClick();
  };
  // Ctrl+C and SIGTERM are the user's Cancel.
  TerminationSignals termination;
  QObject::connect(&termination, &TerminationSignals::requested, &loop, [&] {
    if (session.Engine().RunActive()) session.ProgramButtonClick();
  });

  session.Engine().ConnectResetClick();
  session.ProgramButtonClick();  // Start
  if (session.Engine().RunActive()) loop.exec();
  front.EndBar();
  port.SetOpen(false);
  return portFailed ? kExitNoConnection : ExitCodeOf(session.Engine().LastEnding);
}

}  // namespace

int RunCommandLine(const CommandLineOptions& options) {
  using Action = CommandLineOptions::Action;
  switch (options.action) {
    case Action::Help:
      std::fputs(HelpText().c_str(), stdout);
      return kExitProgrammed;
    case Action::Version:
      std::printf("kv7143-upgrade %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
      return kExitProgrammed;
    case Action::ListPorts:
      return ListPorts();
    case Action::Check:
      return CheckImages(options);
    case Action::Run:
      return RunUpgrade(options);
    case Action::Window:
      break;
  }
  return kExitInternalError;
}

}  // namespace kv::app
