#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The product's end of the cable in plain POSIX: the pseudo-terminal slave opened raw.
class SlaveLine {
 public:
  explicit SlaveLine(const std::string& path);  // throws std::system_error
  ~SlaveLine();
  SlaveLine(const SlaveLine&) = delete;
  SlaveLine& operator=(const SlaveLine&) = delete;

  void Send(std::string_view bytes);
  // Each read that returned bytes, until `count` bytes have come or `timeout` has passed.
  std::vector<std::string> ReceiveReads(std::size_t count, std::chrono::milliseconds timeout);
  std::string Receive(std::size_t count, std::chrono::milliseconds timeout);
  // True when the other end has gone within the timeout.
  bool HungUp(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

// "09 00 10" as bytes.
std::string HexBytes(std::string_view hex);
