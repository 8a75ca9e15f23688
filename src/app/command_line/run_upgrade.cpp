#include "run_upgrade.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "chosen_images.h"
#include "console_front.h"
#include "dialogue_steps.h"
#include "native_paths.h"
#include "parent_console.h"
#include "port_map.h"
#include "port_reasons.h"
#include "product_texts.h"
#include "run_ending.h"
#include "termination_signals.h"
#include "upgrade_session.h"

namespace kv::app {
namespace {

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

}  // namespace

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

}  // namespace kv::app
