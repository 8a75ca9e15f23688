// Every text the window shows fits its fixed control with the font the system
// actually resolves. CTest runs this program once per font set and scale
// factor; KV_EXPECTED_FONT names the family each run must resolve, so that a
// run whose font set did not take effect fails instead of passing unseen.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "button_captions.h"
#include "idle_texts.h"
#include "kvsim/instrument.h"
#include "main_form.h"
#include "message_box_catcher.h"
#include "qt_printers.h"
#include "run_texts.h"
#include "sample_images.h"

namespace {

using kv::app::TMainForm;
using namespace kv::upgrade;

// One text as the window showed it, with the width its glyphs need and the
// width its control gives them.
struct Shown {
  std::string control;
  QString text;
  int needed;
  int available;
  QString family;
  int pixelSize;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << shown.control << " \"" << shown.text.toStdString() << "\" needs " << shown.needed
             << " px of " << shown.available << " in " << shown.family.toStdString() << " "
             << shown.pixelSize << " px";
}

// The access key's '&' is not drawn where a label has a buddy, nor on a
// button; elsewhere it is text like any other.
Shown Measure(const QLabel& label) {
  QString text = label.text();
  if (label.buddy()) text.remove(QLatin1Char('&'));
  return {label.objectName().toStdString(),
          text,
          label.fontMetrics().horizontalAdvance(text),
          label.contentsRect().width(),
          QFontInfo(label.font()).family(),
          QFontInfo(label.font()).pixelSize()};
}

Shown Measure(const QPushButton& button) {
  const QString text = QString(button.text()).remove(QLatin1Char('&'));
  QStyleOptionButton option;
  option.initFrom(&button);
  const QRect contents =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  return {button.objectName().toStdString(),
          text,
          button.fontMetrics().horizontalAdvance(text),
          contents.width(),
          QFontInfo(button.font()).family(),
          QFontInfo(button.font()).pixelSize()};
}

// The window, measuring its status line and button each time the upgrade
// engine gives them a text, so that no text of a run escapes the check.
class MeasuredForm : public TMainForm {
 public:
  using TMainForm::TMainForm;

  void SetStatusText(const kv::Text& text) override {
    TMainForm::SetStatusText(text);
    shown.push_back(Measure(*findChild<QLabel*>("ProgramStatus")));
  }
  void SetButtonCaption(const kv::Text& caption) override {
    TMainForm::SetButtonCaption(caption);
    shown.push_back(Measure(*findChild<QPushButton*>("ProgramButton")));
  }

  std::vector<Shown> shown;
};

bool Contains(const std::vector<Shown>& shown, const QString& text) {
  return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == text; });
}

// Unshown windows: showing one would start the port discovery.
TEST(WindowFonts, TheRunHasTheFontAndScaleItWasStartedFor) {
  TMainForm form(kv::serial::PortMap({"/nonexistent/tty"}), kv::testing::kSampleImageDir);
  const QString expectedFamily = qEnvironmentVariable("KV_EXPECTED_FONT");
  if (!expectedFamily.isEmpty()) {
    EXPECT_EQ(QFontInfo(form.font()).family(), expectedFamily);
  }
  EXPECT_EQ(form.devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
}

TEST(WindowFonts, TheBannerAndThePortLabelFitTheirFixedBoxes) {
  TMainForm form(kv::serial::PortMap({"/nonexistent/tty"}), kv::testing::kSampleImageDir);
  const struct {
    const char* name;
    QRect geometry;
  } labels[] = {{"BannerLabel1", {8, 12, 329, 13}}, {"ConnectLabel", {8, 16, 51, 13}}};
  for (const auto& row : labels) {
    const auto* label = form.findChild<QLabel*>(row.name);
    ASSERT_NE(label, nullptr) << row.name;
    EXPECT_EQ(label->geometry(), row.geometry) << row.name;
    const Shown shown = Measure(*label);
    EXPECT_LE(shown.needed, shown.available) << shown;
  }
}

TEST(WindowFonts, EveryStatusTextAndCaptionOfAWholeUpgradeFits) {
  // Image files are opened without sharing, and CTest may run the variants
  // side by side: each run upgrades from its own copy.
  QTemporaryDir images;
  ASSERT_TRUE(images.isValid());
  std::filesystem::copy(kv::testing::kSampleImageDir, images.path().toStdString());
  auto sim = std::make_unique<kvsim::Instrument>(kvsim::SimOptions{});
  sim->Start();
  MeasuredForm form(kv::serial::PortMap({sim->SlavePath()}), images.path().toStdString());
  kv::testing::MessageBoxCatcher boxes;
  form.show();
  auto* status = form.findChild<QLabel*>("ProgramStatus");
  auto* button = form.findChild<QPushButton*>("ProgramButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == kIdleStatus; }, 5000));
  QTest::mouseClick(button, Qt::LeftButton);
  const bool succeeded = QTest::qWaitFor([&] { return status->text() == kSuccessStatus; }, 30000);
  for (const auto& box : boxes.seen) ADD_FAILURE() << "message: " << box.text.toStdString();
  if (!succeeded) {
    for (const auto& shown : form.shown) std::cerr << "shown: " << shown << "\n";
  }
  ASSERT_TRUE(succeeded) << status->text().toStdString();

  // The run went through its phases: the check below saw the texts it has to.
  // A button shows its caption without the access key's mark.
  for (const QString& text : {QString(kIdleStatus), QString(kVerifyingStatus),
                              QString(kSuccessStatus), QString(kStartCaption).remove('&'),
                              QString(kCancelCaption).remove('&')}) {
    EXPECT_TRUE(Contains(form.shown, text)) << text.toStdString();
  }
  for (const auto& shown : form.shown) EXPECT_LE(shown.needed, shown.available) << shown;
  EXPECT_EQ(status->geometry(), QRect(8, 68, 325, 13));
  EXPECT_EQ(button->geometry(), QRect(133, 104, 75, 25));
}

}  // namespace
