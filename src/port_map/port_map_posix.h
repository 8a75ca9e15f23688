#pragma once
// What port_map_posix.cpp asks of the system's own file
// (port_map_linux.cpp): the devices the ports lead to when the user names
// none. Not for callers.
#include <string>
#include <vector>

namespace kv::serial::detail {

// The devices of ports 1 to PortMap::kPortCount when KV7143_SERIAL_PORTS is
// not set: the names this system gives USB serial adapters.
std::vector<std::string> FixedTable();

}  // namespace kv::serial::detail
