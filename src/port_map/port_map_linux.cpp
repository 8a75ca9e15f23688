/*
 * Supplies the Linux table of default devices and the sentence that explains it to the user. The
 * sentence takes its device names from the table itself, so the two cannot disagree.
 */
#include "port_map.h"

#include "port_map_posix.h"

namespace kv::serial {

// The usual names of USB serial adapters: FTDI-style converters first, then
// modem-class (CDC ACM) ones.
std::vector<std::string> detail::FixedTable() {
  std::vector<std::string> paths;
  for (const char* family : {"/dev/ttyUSB", "/dev/ttyACM"}) {
    // Each family fills half the ports: of eight, indexes 0 to 3 hold ttyUSB0 to 3, and 4 to 7
    // hold ttyACM0 to 3.
    for (int i = 0; i < PortMap::kPortCount / 2; ++i) paths.push_back(family + std::to_string(i));
  }
  return paths;
}

std::string PortMap::Numbering() {
  const std::vector<std::string> table = detail::FixedTable();
  const int half = kPortCount / 2;
  return std::string("Port numbers lead to devices through ") + kPortsVariable +
         ", a colon-separated list of device paths in which port n is the n-th entry (an empty "
         "entry names no device); when it is not set, ports 1 to " +
         std::to_string(half) + " are " + table[0] + " to " + table[half - 1] + " and ports " +
         std::to_string(half + 1) + " to " + std::to_string(kPortCount) + " are " + table[half] +
         " to " + table[kPortCount - 1] + ".";
}

}  // namespace kv::serial
