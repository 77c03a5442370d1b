// The icon: a dark rounded tile with a pale crescent (the wing of the game's
// emblem) around a gold arrow pointing down (a patch coming in). Painted in
// code, so the program needs no image file beside it.
#include "frontend/qt/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvanth {
namespace {

QPixmap paintIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);  // drawn on a 64 x 64 grid

  QLinearGradient tile(0, 0, 0, 64);
  tile.setColorAt(0, QColor(0x24, 0x3b, 0x55));
  tile.setColorAt(1, QColor(0x10, 0x1c, 0x2b));
  painter.setPen(Qt::NoPen);
  painter.setBrush(tile);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

  // The crescent: a disc less a smaller disc shifted right.
  QPainterPath outer;
  outer.addEllipse(QRectF(9, 9, 46, 46));
  QPainterPath inner;
  inner.addEllipse(QRectF(17, 13, 40, 38));
  painter.setBrush(QColor(0xe6, 0xec, 0xf2));
  painter.drawPath(outer.subtracted(inner));

  // The arrow.
  QPainterPath arrow;
  arrow.moveTo(33, 17);
  arrow.lineTo(41, 17);
  arrow.lineTo(41, 33);
  arrow.lineTo(48, 33);
  arrow.lineTo(37, 47);
  arrow.lineTo(26, 33);
  arrow.lineTo(33, 33);
  arrow.closeSubpath();
  painter.setBrush(QColor(0xf2, 0xb6, 0x3c));
  painter.drawPath(arrow);
  return pixmap;
}

}  // namespace

QIcon corvanthIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(paintIcon(size));
  return icon;
}

}  // namespace corvanth
