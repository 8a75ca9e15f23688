#pragma once

namespace kv::upgrade {

// Holds a busy flag set for the life of a handler, and clears it however the
// handler ends, also when an error escapes it.
class BusyFlag {
 public:
  explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyFlag() { flag_ = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace kv::upgrade
