#include "text_fit.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace kv::app {
namespace {

// Below this a text in a 13-pixel line stops being readable; a font too wide
// even here is left to cut its text.
constexpr int kSmallestPixelSize = 7;

// The access key's '&' is not drawn.
QString DrawnText(const QString& text) { return QString(text).remove(QLatin1Char('&')); }

QFont FontToFit(const QWidget& control, const QString& drawn, int width) {
  const QFont base = control.parentWidget()->font();
  const auto fits = [&](const QFont& font) {
    return QFontMetrics(font, &control).horizontalAdvance(drawn) <= width;
  };
  if (fits(base)) return base;
  QFont font = base;
  for (int size = QFontInfo(base).pixelSize() - 1; size >= kSmallestPixelSize; --size) {
    font.setPixelSize(size);
    if (fits(font)) break;
  }
  return font;
}

}  // namespace

void SetFittedText(QLabel& label, const QString& text) {
  label.setText(text);
  // Only a label with a buddy turns '&' into an access key.
  const QString drawn = label.buddy() ? DrawnText(text) : text;
  label.setFont(FontToFit(label, drawn, label.contentsRect().width()));
}

void SetFittedText(QPushButton& button, const QString& text) {
  button.setText(text);
  // The style draws the caption within the button's contents, inside its frame.
  QStyleOptionButton option;
  option.initFrom(&button);
  if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  const int width =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
  button.setFont(FontToFit(button, DrawnText(text), width));
}

}  // namespace kv::app
