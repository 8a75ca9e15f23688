// The window on Qt's Windows platform, under Wine against the simulated
// instrument on COM1 (scripts/windows/program-cases.sh starts both): its
// caption, size and port list, and every text it shows during a whole
// upgrade drawn whole inside its control. A text counts as whole when the ink
// on screen spans what the font's outlines of that text span: a glyph lost at
// either end, or cut by the control's edge, moves an edge of the ink.
// KV_IMAGES names the directory of the sample image files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "idle_texts.h"
#include "main_form.h"
#include "port_map.h"
#include "product_texts.h"

namespace {

using kv::app::kCaption;
using kv::app::TMainForm;
using kv::upgrade::kIdleStatus;
using kv::upgrade::kSuccessStatus;

// Hinting may move an edge of the drawn ink by a pixel from the outline's;
// a lost glyph moves it by its whole advance, at least three.
constexpr double kEdgeTolerance = 1.5;

// Runs the event loop until `done` or the deadline.
template <typename Condition>
bool WaitFor(Condition done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct Ink {
  double left = 0;
  double right = 0;
};

// Where the dark pixels of `image` lie across `area`: the glyphs, in black
// on a light control.
std::optional<Ink> DrawnInk(const QImage& image, const QRect& area) {
  std::optional<Ink> ink;
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (qGray(image.pixel(x, y)) < 160) {
        if (!ink) ink = Ink{double(x), double(x) + 1};
        ink->right = double(x) + 1;
        break;
      }
    }
  }
  return ink;
}

struct Shown {
  std::string control;
  QString text;
  QRect area;                     // the control's room for its text
  std::optional<Ink> drawn;       // the ink on screen
  double outlineWidth = 0;        // what the font's outlines of the text span
  double outlineLeft = 0;         // from the pen's position
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  out << s.control << " \"" << s.text.toStdString() << "\": outlines span " << s.outlineWidth
      << " px from " << s.outlineLeft << "; ";
  if (!s.drawn) return out << "nothing drawn";
  return out << "ink from " << s.drawn->left << " to " << s.drawn->right << " in "
             << s.area.left() << ".." << s.area.right() + 1;
}

Shown Measure(QWidget& control, const QString& text, const QRect& area) {
  const QImage image = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QPainterPath outlines;
  outlines.addText(0, 0, control.font(), text);
  const QRectF bounds = outlines.boundingRect();
  return {control.objectName().toStdString(), text, area, DrawnInk(image, area), bounds.width(),
          bounds.left()};
}

// Whole: the ink inside the control is as wide as the outlines; a glyph lost
// or cut off at either end leaves it narrower.
bool Whole(const Shown& s) {
  if (s.text.trimmed().isEmpty()) return true;
  return s.drawn && std::abs(s.drawn->right - s.drawn->left - s.outlineWidth) <= kEdgeTolerance;
}

QString Drawn(const QString& text) { return QString(text).remove(QLatin1Char('&')); }

Shown MeasureLabel(QLabel& label) {
  const QString text = label.buddy() ? Drawn(label.text()) : label.text();
  return Measure(label, text, label.contentsRect());
}

Shown MeasureButton(QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  const QRect contents =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  // Inside the frame the style draws around the contents.
  return Measure(button, Drawn(button.text()), contents.adjusted(2, 2, -2, -2));
}

// The window, measuring its status line and button each time the engine
// gives them a text, so that no text of a run escapes the check.
class MeasuredForm : public TMainForm {
 public:
  using TMainForm::TMainForm;

  void SetStatusText(const kv::Text& text) override {
    TMainForm::SetStatusText(text);
    if (isVisible()) shown.push_back(MeasureLabel(*findChild<QLabel*>("ProgramStatus")));
  }
  void SetButtonCaption(const kv::Text& caption) override {
    TMainForm::SetButtonCaption(caption);
    if (isVisible()) shown.push_back(MeasureButton(*findChild<QPushButton*>("ProgramButton")));
  }

  std::vector<Shown> shown;
};

TEST(WindowUnderWine, OpensListsPort1AndUpgradesWithEveryTextWhole) {
  const QByteArray images = qgetenv("KV_IMAGES");
  ASSERT_FALSE(images.isEmpty()) << "KV_IMAGES names no image directory";
  MeasuredForm form(kv::serial::PortMap::FromEnvironment(), images.toStdString());
  // A box would wait for a user: each is noted and closed.
  std::vector<QString> boxes;
  QTimer boxCloser;
  QObject::connect(&boxCloser, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes.push_back(box->text());
    box->button(QMessageBox::Ok)->click();
  });
  boxCloser.start(50);
  form.show();

  auto* status = form.findChild<QLabel*>("ProgramStatus");
  auto* button = form.findChild<QPushButton*>("ProgramButton");
  auto* ports = form.findChild<QComboBox*>("PortList");
  ASSERT_TRUE(WaitFor([&] { return status->text() == kIdleStatus; }, 30000))
      << status->text().toStdString();
  EXPECT_EQ(form.windowTitle().toStdString(), kCaption);
  EXPECT_EQ(form.size(), QSize(342, 137));
  ASSERT_EQ(ports->count(), 1);
  EXPECT_EQ(ports->itemText(0).toStdString(), "1");
  for (const char* name : {"ConnectLabel", "ProgramStatus"}) {
    const Shown shown = MeasureLabel(*form.findChild<QLabel*>(name));
    EXPECT_TRUE(Whole(shown)) << shown;
  }
  const Shown idleButton = MeasureButton(*button);
  EXPECT_TRUE(Whole(idleButton)) << idleButton;

  button->click();
  const bool succeeded = WaitFor([&] { return status->text() == kSuccessStatus; }, 60000);
  for (const QString& box : boxes) ADD_FAILURE() << "message: " << box.toStdString();
  ASSERT_TRUE(succeeded) << status->text().toStdString();

  int statusTexts = 0;
  for (const Shown& shown : form.shown) {
    std::cout << "shown: " << shown << "\n";
    EXPECT_TRUE(Whole(shown)) << shown;
    if (shown.control == "ProgramStatus") ++statusTexts;
  }
  // The run went through its phases: the check above saw them.
  EXPECT_GE(statusTexts, 10);
  EXPECT_EQ(form.shown.back().text.toStdString(), kSuccessStatus);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
