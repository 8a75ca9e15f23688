#pragma once
// The engine with the real serial port and a real timer, talking over a
// pseudo-terminal to the simulated instrument: everything but the window.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <string>

#include "com_port.h"
#include "com_port_link.h"
#include "fake_window.h"
#include "kvsim/instrument.h"
#include "port_map.h"
#include "qt_response_timer.h"
#include "sample_images.h"
#include "upgrade_engine.h"

namespace kv::testing {

class LiveRig {
 public:
  // Without an image directory, a private copy of the sample images. With a
  // `deviceLink`, the port map names that symbolic link, made to lead to the
  // instrument's device, as /dev/serial/by-id/ does for an adapter.
  explicit LiveRig(kvsim::SimOptions options, std::string imageDirectory = {},
                   const std::string& deviceLink = {})
      : sim(std::move(options)), port(StartedSimPorts(sim, deviceLink)) {
    engine.SetImageDirectory(imageDirectory.empty() ? images_.Path() : std::move(imageDirectory));
    window.currentState = [this] { return engine.UpgradeState; };
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] { engine.CommTimerTimer(); });
    port.OnTriggerAvail = [this](uint16_t count) { engine.SerialPortTriggerAvail(count); };
    port.SetComNumber(1);
    port.SetOpen(true);
    engine.ConnectResetClick();
  }

  // Presses Start and runs the event loop until the run is over.
  bool RunUpgrade(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    engine.ProgramButtonClick();
    QElapsedTimer clock;
    clock.start();
    while (engine.UpgradeState != upgrade::usIdle) {
      if (clock.elapsed() > limit.count()) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
  }

  SampleImageCopy images_;
  kvsim::Instrument sim;
  serial::ComPort port;
  app::ComPortLink link{port};
  QTimer timer;
  app::QtResponseTimer timerLink{timer};
  fakes::FakeWindow window;
  upgrade::UpgradeEngine engine{link, timerLink, window};

 private:
  static serial::PortMap StartedSimPorts(kvsim::Instrument& instrument,
                                         const std::string& deviceLink) {
    instrument.Start();
    if (deviceLink.empty()) return serial::PortMap({instrument.SlavePath()});
    std::filesystem::create_symlink(instrument.SlavePath(), deviceLink);
    return serial::PortMap({deviceLink});
  }
};

}  // namespace kv::testing
