#pragma once
#include <QIcon>

namespace kv::app {

// The window's icon, drawn rather than shipped: an instrument with a
// download arrow.
QIcon WindowIcon();

}  // namespace kv::app
