#pragma once

#include <chrono>
#include <string>

namespace kvsim {

// The instrument's end of the cable: the master side of a pseudo-terminal whose slave the product
// opens as its serial port. A slave descriptor stays open here for the whole life, so that the
// master never reads EIO while the product has not opened (or has closed) the slave.
class PseudoTerminal {
 public:
  // Throws std::system_error when no pseudo-terminal can be had.
  PseudoTerminal();
  ~PseudoTerminal() { Close(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int MasterFd() const { return master_; }  // non-blocking; -1 once closed
  const std::string& SlavePath() const { return slavePath_; }

  // Bytes written to the master that the product has not read yet.
  int PendingForSlave() const;
  // Waits until the product has read everything written, or the timeout has passed.
  bool WaitUntilRead(std::chrono::milliseconds timeout) const;
  // The device vanishes: both ends are closed. Idempotent.
  void Close();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace kvsim
