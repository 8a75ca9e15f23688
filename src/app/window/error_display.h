#pragma once
// The application's top-level error display: an error that escapes an event
// handler is shown in a box titled with the application's name, and the
// program goes on. Qt does not carry exceptions through its event loop, so
// every handler runs inside Guarded.
#include <exception>
#include <utility>

namespace kv::app {

void ShowTopLevelError(std::exception_ptr error);

template <typename Handler>
void Guarded(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    ShowTopLevelError(std::current_exception());
  }
}

}  // namespace kv::app
