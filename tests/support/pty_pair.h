#pragma once
// A pseudo-terminal pair standing in for a serial line: the code under test
// opens SlavePath() as its device, the test plays the far end on the master.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::test {

class PtyPair {
 public:
  // Throws std::runtime_error when no pseudo-terminal can be had.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int MasterFd() const { return master_; }
  // A handle on the slave kept open for the pair's whole life, so that the
  // master never sees a hang-up between two openings of SlavePath() and the
  // test can read the line settings the code under test applied.
  int SlaveFd() const { return slave_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Writes every byte, waiting at most `timeout` for room; throws if it cannot.
  void WriteToMaster(std::string_view bytes,
                     std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // What arrives within `timeout`, at most `maxBytes`: returns as soon as
  // `maxBytes` have come, or when the time is up (then possibly fewer, even none).
  std::string ReadFromMaster(std::size_t maxBytes, std::chrono::milliseconds timeout);
  // Whatever the master can read right now, without waiting.
  std::string DrainMaster();

  // The device vanishes: the slave side is hung up, as when a USB adapter is
  // pulled. Writing or reading the master afterwards is an error.
  void CloseMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace kv::test
