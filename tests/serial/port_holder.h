#pragma once
// Another program holding a device: this test binary started again with
// --hold-port PATH opens PATH, says so, and keeps it until its input closes.
#include <QProcess>

#include <string>

namespace kv::serial::test {

inline constexpr char kHoldPortOption[] = "--hold-port";

// The body of the holding process; returns its exit code.
int HoldPort(const std::string& path);

class PortHolder {
 public:
  // Returns once the other process holds `path`; throws if it never does.
  explicit PortHolder(const std::string& path);
  // Lets the other process go and waits for it to end.
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

 private:
  QProcess process_;
};

}  // namespace kv::serial::test
