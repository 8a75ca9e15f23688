#pragma once
// The window's controls have fixed sizes, measured for a font this system may
// not have. Whatever font the fallback resolves, a text too wide for its
// control is drawn in a smaller pixel size of that font rather than cut off.
// Each text is fitted when it is set, so a label whose text changes at run
// time stays readable for every text it is given.
class QLabel;
class QPushButton;
class QString;

namespace kv::app {

// Sets the text, and as the control's font the largest pixel size of its
// parent's font (not larger than the parent's own) at which the text fits.
void SetFittedText(QLabel& label, const QString& text);
void SetFittedText(QPushButton& button, const QString& text);

}  // namespace kv::app
