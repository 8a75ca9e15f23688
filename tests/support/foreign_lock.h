#pragma once
// Another program's lock on a device, as terminal programs take one (flock),
// through a descriptor of its own: to a port of this process it looks like any
// other program's.
#include <string>

namespace kv::test {

class ForeignLock {
 public:
  // Most programs lock a device exclusively; a program that only watches a
  // line may lock it shared.
  enum class Kind { Exclusive, Shared };

  // Throws std::runtime_error when the lock cannot be had.
  explicit ForeignLock(const std::string& path, Kind kind = Kind::Exclusive);
  ~ForeignLock();
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

  // True when the lock on `path` could be had just now (it is let go at
  // once): nobody holds it. False also when the device cannot be opened.
  static bool Possible(const std::string& path, Kind kind = Kind::Exclusive);

 private:
  int fd_ = -1;
};

}  // namespace kv::test
