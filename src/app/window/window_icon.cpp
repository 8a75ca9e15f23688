/*
 * Draws the icon with QPainter on a grid of 32 by 32 units, scaled to the pixel size asked for.
 */
#include "window_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kv::app {

QImage WindowIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // At size 48 the factor is 1.5, so the case's left edge at 3 falls on 4.5 pixels.
  painter.scale(size / 32.0, size / 32.0);
  // The instrument: a case with a display.
  painter.setPen(QPen(QColor(40, 50, 70), 1.5));
  painter.setBrush(QColor(200, 208, 220));
  painter.drawRoundedRect(QRectF(3, 9, 26, 20), 3, 3);
  painter.setBrush(QColor(60, 140, 90));
  painter.drawRect(QRectF(7, 13, 18, 7));
  // The arrow of the upgrade coming in.
  QPainterPath arrow;
  arrow.moveTo(13, 1);
  arrow.lineTo(19, 1);
  arrow.lineTo(19, 7);
  arrow.lineTo(23, 7);
  // The tip reaches into the display, which spans 13 to 20; the arrow is painted last to lie on
  // top.
  arrow.lineTo(16, 14);
  arrow.lineTo(9, 7);
  arrow.lineTo(13, 7);
  arrow.closeSubpath();
  painter.setPen(QPen(QColor(20, 60, 140), 1));
  painter.setBrush(QColor(50, 110, 220));
  painter.drawPath(arrow);
  return image;
}

QIcon WindowIcon() {
  QIcon icon;
  // Each size is drawn afresh, so outlines are not blurred by resizing a bitmap.
  for (const int size : {16, 32, 48}) icon.addPixmap(QPixmap::fromImage(WindowIconImage(size)));
  return icon;
}

}  // namespace kv::app
