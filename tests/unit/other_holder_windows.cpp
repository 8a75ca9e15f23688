/*
 * Uses CreateFileW sharing modes as the hold: the constructor's handle shares nothing and stays
 * open until the destructor, while the probe's shares everything and is closed at once.
 */
#include "other_holder.h"

#include <windows.h>

#include "image_fixture.h"

namespace kv::testing {
namespace {

HANDLE OpenForReading(const std::string& path, DWORD sharing) {
  return CreateFileW(Utf8Path(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

OtherHolder::OtherHolder(const std::string& path) {
  const HANDLE handle = OpenForReading(path, 0);
  holds_ = handle != INVALID_HANDLE_VALUE;
  // On failure handle_ keeps -1, and the destructor goes by holds_, so no invalid handle reaches
  // CloseHandle.
  if (holds_) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

OtherHolder::~OtherHolder() {
  if (holds_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool OtherCouldRead(const std::string& path) {
  const HANDLE handle =
      OpenForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace kv::testing
