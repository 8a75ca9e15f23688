#pragma once
#include <QIcon>
#include <QImage>

namespace kv::app {

// The window's icon, drawn rather than shipped: an instrument with a
// download arrow.
QIcon WindowIcon();

// The same drawing at any size, on a transparent square: the icon files of
// the Linux packages are rendered from it.
QImage WindowIconImage(int size);

}  // namespace kv::app
