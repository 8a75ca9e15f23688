#pragma once
// The output of the data-available handler, held while the handler runs and
// written when it returns: a reply queued byte by byte then reaches the device
// with one system write. QSerialPort's own path costs some hundred times an
// append here for every byte, and writes only on the event loop's next pass.
#include <QSerialPort>

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::serial {

class HeldReply {
 public:
  // Marks a handler as running for its lifetime; a handler called again inside
  // the nested event loop of another adds its own.
  class HandlerScope {
   public:
    explicit HandlerScope(HeldReply& reply) : reply_(reply) { ++reply_.handlersRunning_; }
    ~HandlerScope() { --reply_.handlersRunning_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

   private:
    HeldReply& reply_;
  };

  // Output queued now is to be held.
  bool HandlerRunning() const { return handlersRunning_ > 0; }

  std::size_t Size() const { return bytes_.size(); }
  void Append(std::string_view text) { bytes_.append(text); }
  void Append(char byte) { bytes_.push_back(byte); }
  void Discard() { bytes_.clear(); }

  // Hands every held byte on to `port`, in order, and holds none after. The
  // device gets what it takes at once in one system write; the rest goes
  // through QSerialPort, which then writes it as the device makes room. While
  // QSerialPort still has bytes queued, all of them go behind those.
  void WriteTo(QSerialPort& port);

 private:
  int handlersRunning_ = 0;
  std::string bytes_;
};

}  // namespace kv::serial
