#pragma once
// Another program's hold on a file, as each system knows it: what the image
// reader must give way to, and what it must keep out while it holds the file.
// A platform piece: other_holder_posix.cpp, other_holder_windows.cpp.
#include <cstdint>
#include <string>

namespace kv::testing {

// Holds `path` as tightly as another program can: POSIX, an exclusive lock
// (flock) on a descriptor of its own; Windows, an opening with no sharing.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& path);
  ~OtherHolder();
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

  // Whether the hold was had: false while someone else holds the file.
  bool Holds() const { return holds_; }

 private:
  std::intptr_t handle_ = -1;
  bool holds_ = false;
};

// Whether another program could read `path` now in the gentlest way its
// system offers: POSIX, a shared lock; Windows, an opening for reading that
// shares everything. Lets go at once.
bool OtherCouldRead(const std::string& path);

}  // namespace kv::testing
