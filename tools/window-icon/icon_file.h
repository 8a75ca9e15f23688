#pragma once
// A Windows icon file (.ico) holding images of several sizes, each stored as
// an uncompressed 32-bit bitmap with its transparency mask: the form every
// Windows version and resource compiler reads, and the same bytes on every
// machine.
#include <QByteArray>
#include <QList>

class QImage;

namespace kv::tools {

// Square images of 1 to 256 pixels.
QByteArray IconFile(const QList<QImage>& images);

}  // namespace kv::tools
