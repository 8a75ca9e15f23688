#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fake_port.h"
#include "fake_timer.h"
#include "fake_window.h"
#include "upgrade_engine.h"

namespace kv::fakes {

// An engine wired to its fakes and brought to the idle window, as the main
// window does once a port is open.
struct EngineRig {
  FakePort port;
  FakeTimer timer;
  FakeWindow window;
  upgrade::UpgradeEngine engine{port, timer, window};

  explicit EngineRig(std::string imageDirectory = "/nonexistent") {
    engine.SetImageDirectory(std::move(imageDirectory));
    timer.onExpiry = [this] {
      engine.CommTimerTimer();
      port.Drain();
    };
    window.currentState = [this] { return engine.UpgradeState; };
    window.onMessageOpen = [this] { port.Drain(); };
    engine.ConnectResetClick();
  }

  // Bytes arrive and the port notifies, counting every waiting byte.
  void Receive(std::string_view bytes) {
    port.Arrive(bytes);
    engine.SerialPortTriggerAvail(static_cast<std::uint16_t>(port.waiting.size()));
    port.Drain();
  }
  void Click() {
    engine.ProgramButtonClick();
    port.Drain();
  }
  std::string TakeSent() { return port.TakeSent(); }
  bool Idle() const { return engine.UpgradeState == upgrade::usIdle; }
};

}  // namespace kv::fakes
