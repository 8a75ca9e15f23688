#pragma once
// Drives an engine rig through the instrument's side of a run, so that tests
// can reach a state the way a real run does.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "image_fixture.h"

namespace kv::testing {

inline const std::string kIdleStatus =
    "Instrument Serial Port Settings: 115200 baud, 8 bits, no parity.";
inline const std::string kNoConnection =
    "No connection to instrument.\r\n\r\n1. Check instrument power.\r\n"
    "2. Check cable and port connections.\r\n3. Check instrument serial port settings.\r\n"
    "4. Try again.";

// A byte string written as numbers.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (const int v : values) text += static_cast<char>(v);
  return text;
}

// The frame a record is sent as: count, address MSB first, data, checksum.
inline std::string Frame(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const std::uint8_t count = static_cast<std::uint8_t>(data.size() + 5);
  std::string frame(1, static_cast<char>(count));
  unsigned sum = count;
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame += static_cast<char>((address >> shift) & 0xFF);
    sum += (address >> shift) & 0xFF;
  }
  for (const auto byte : data) {
    frame += static_cast<char>(byte);
    sum += byte;
  }
  return frame + static_cast<char>(0xFF - (sum & 0xFF));
}

inline const std::vector<std::uint8_t> kAppData1 = {0x01, 0x02, 0x03, 0x04};
inline const std::vector<std::uint8_t> kAppData2 = {0xFF, 0x00, 0x80, 0x7F, 0x0D, 0x0A};
inline const std::vector<std::uint8_t> kChemData1 = {0x11, 0x22};
inline const std::vector<std::uint8_t> kChemData2 = {0x33};

// Appflash.hex of two records and Programs.hex of two blocks.
inline void WriteSampleImages(const TempDir& dir) {
  dir.Write("Appflash.hex",
            kHeader + SRecord("S3", 0x1000, kAppData1) + SRecord("S3", 0x1004, kAppData2) + kEnd);
  dir.Write("Programs.hex", kHeader + SRecord("S3", 0x20000, kChemData1) + kEnd +
                                SRecord("S3", 0x30000, kChemData2) + kEnd);
}

// Start, and answer as an instrument at 2.14 with chemistry set 34 until the
// loader has been woken up (the run then waits for "Ready").
inline void RunUpToLoader(fakes::EngineRig& rig, const std::string& idLine = "KV/7143 V2.14\r\n",
                          const std::string& chemLine = "34\r\n") {
  rig.Click();
  rig.Receive("?\r\n");
  rig.Receive(idLine);
  rig.Receive(chemLine);
  rig.timer.Advance(3000);
}

}  // namespace kv::testing
