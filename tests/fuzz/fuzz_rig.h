#pragma once
// The engine wired to its fakes for the fuzz targets, with two additions to
// the fakes: the port reports every byte as it is queued (so that a checker
// sees the engine's state at that moment), and the window keeps every
// progress position as the engine asked for it, before the bar clamps it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_port.h"
#include "fake_timer.h"
#include "fake_window.h"
#include "upgrade_engine.h"

namespace kv::fuzz {

// Bytes as C escapes, for the report of a broken invariant.
inline std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += c;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
      text += buffer;
    }
  }
  return text;
}

// Reports a broken invariant and stops: the fuzzer keeps the input, the
// corpus replay fails.
[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Broken(what);
}

class WatchedPort : public fakes::FakePort {
 public:
  std::function<void(const Text&)> onString;
  std::function<void(std::uint8_t)> onChar;
  std::function<void()> onCharRefused;

  // No byte of a frame whose write failed may reach the line: a flush must
  // come between the refusal and the next write.
  void FlushOutBuffer() override {
    FakePort::FlushOutBuffer();
    refusalUnflushed_ = false;
  }
  void Drain() override {
    Require(!refusalUnflushed_ || queued.empty(),
            "bytes of a frame whose write failed reached the line");
    FakePort::Drain();
  }

  void PutString(const Text& text) override {
    FakePort::PutString(text);
    if (onString) onString(text);
  }
  void PutChar(std::uint8_t byte) override {
    try {
      FakePort::PutChar(byte);
    } catch (...) {
      refusalUnflushed_ = true;
      if (onCharRefused) onCharRefused();
      throw;
    }
    if (onChar) onChar(byte);
  }

 private:
  bool refusalUnflushed_ = false;
};

class WatchedWindow : public fakes::FakeWindow {
 public:
  std::vector<int> requestedPositions;

  void SetProgressPosition(int value) override {
    requestedPositions.push_back(value);
    FakeWindow::SetProgressPosition(value);
  }
};

struct FuzzRig {
  WatchedPort port;
  fakes::FakeTimer timer;
  WatchedWindow window;
  upgrade::UpgradeEngine engine{port, timer, window};

  explicit FuzzRig(std::string imageDirectory) {
    engine.SetImageDirectory(std::move(imageDirectory));
    timer.onExpiry = [this] {
      engine.CommTimerTimer();
      port.Drain();
    };
    window.currentState = [this] { return engine.UpgradeState; };
    window.onMessageOpen = [this] { port.Drain(); };
    engine.ConnectResetClick();
  }

  // The port notifies of every waiting byte, as the serial layer does, and
  // writes what the handler queued when it returns.
  void Notify() {
    if (port.waiting.empty()) return;
    const auto count = std::min<std::size_t>(port.waiting.size(), UINT16_MAX);
    engine.SerialPortTriggerAvail(static_cast<std::uint16_t>(count));
    port.Drain();
  }
  void Receive(std::string_view bytes) {
    port.Arrive(bytes);
    Notify();
  }
  bool Idle() const { return engine.UpgradeState == upgrade::usIdle; }
  bool FileOpen() const { return engine.Reader().HexFile.IsOpen(); }
};

}  // namespace kv::fuzz
