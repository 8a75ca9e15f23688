#include "icon_file.h"

#include <QDataStream>
#include <QImage>
#include <QIODevice>
#include <QtGlobal>

namespace kv::tools {
namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kBitmapHeaderSize = 40;

// Rows of the 1-bit mask are padded to 32 bits.
int MaskRowBytes(int width) { return (width + 31) / 32 * 4; }

QByteArray Bitmap(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int size = image.width();
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  // BITMAPINFOHEADER: the height counts the colour rows and the mask's.
  out << quint32(kBitmapHeaderSize) << qint32(size) << qint32(size * 2) << quint16(1)
      << quint16(32) << quint32(0) << quint32(0) << qint32(0) << qint32(0) << quint32(0)
      << quint32(0);
  // Rows bottom-up, each pixel blue, green, red, alpha.
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const QRgb pixel = image.pixel(x, y);
      out << quint8(qBlue(pixel)) << quint8(qGreen(pixel)) << quint8(qRed(pixel))
          << quint8(qAlpha(pixel));
    }
  }
  // The mask, for systems that ignore alpha: set where fully transparent.
  for (int y = size - 1; y >= 0; --y) {
    QByteArray row(MaskRowBytes(size), '\0');
    for (int x = 0; x < size; ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    }
    out.writeRawData(row.constData(), int(row.size()));
  }
  return bytes;
}

}  // namespace

QByteArray IconFile(const QList<QImage>& images) {
  QList<QByteArray> bitmaps;
  for (const QImage& image : images) bitmaps.append(Bitmap(image));
  QByteArray file;
  QDataStream out(&file, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint16(0) << quint16(1) << quint16(images.size());  // ICONDIR: an icon
  quint32 offset = kDirectorySize + kEntrySize * quint32(images.size());
  for (qsizetype i = 0; i < images.size(); ++i) {
    const int size = images[i].width();
    // 256 is written as 0.
    out << quint8(size % 256) << quint8(size % 256) << quint8(0) << quint8(0) << quint16(1)
        << quint16(32) << quint32(bitmaps[i].size()) << offset;
    offset += quint32(bitmaps[i].size());
  }
  for (const QByteArray& bitmap : bitmaps) out.writeRawData(bitmap.constData(), int(bitmap.size()));
  return file;
}

}  // namespace kv::tools
