// The window as a user meets it: its layout and texts, start-up, Start and
// Cancel, a whole upgrade, messages, and the port list.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "button_captions.h"
#include "dialogue_steps.h"
#include "foreign_lock.h"
#include "idle_texts.h"
#include "kvsim/instrument.h"
#include "main_form.h"
#include "message_box_catcher.h"
#include "product_texts.h"
#include "qt_printers.h"
#include "run_texts.h"
#include "sample_images.h"

namespace {

using kv::app::kCaption;
using kv::app::kPortNotAvailableMessage;
using kv::app::TMainForm;
using kv::testing::MessageBoxCatcher;
using namespace kv::upgrade;
// How long a test waits for something that takes milliseconds on an idle
// machine before it gives up.
constexpr int kPatienceMs = 10000;

// Looks a control up by its object name, at any depth below the form. The type has to match as
// well: QWidget finds a control of any class, QLabel only a label. A miss is recorded under the
// name that was sought, so the log says which control is absent.
template <typename Widget>
Widget* Child(QWidget& form, const char* name) {
  auto* widget = form.findChild<Widget*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// The window under test with its own image directory. Members are built in the order they are
// declared and destroyed in reverse, so `images` must stay above `form`: the form takes the path
// of the copy when it is built, and the copy is still there when the form goes.
struct Window {
  // A device's place in `devices` gives its port number, counted from 1: with {"/nonexistent/tty",
  // path} the second entry is port 2, whether or not the first one exists.
  explicit Window(std::vector<std::string> devices)
      : form(kv::serial::PortMap(std::move(devices)), images.Path()) {}
  kv::testing::SampleImageCopy images;
  TMainForm form;
  QComboBox* PortList() { return Child<QComboBox>(form, "PortList"); }
  QPushButton* Button() { return Child<QPushButton>(form, "ProgramButton"); }
  QString Status() { return Child<QLabel>(form, "ProgramStatus")->text(); }
  int Page() { return Child<QStackedWidget>(form, "Notebook")->currentIndex(); }

  // Shortcuts reach only the active window.
  bool ShowAndWaitForIdle() {
    // Page 0 is the banner and page 1 the program page, so reaching page 1 means start-up has
    // finished. False comes back when either wait runs out; callers assert on it, since keys sent
    // to an inactive window would be lost.
    form.show();
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form) &&
           QTest::qWaitFor([&] { return Page() == 1; }, kPatienceMs);
  }
  // The state in which a new run can be started. The status text is left to the caller because it
  // depends on how the last run ended: kIdleStatus after a Cancel, kSuccessStatus after an
  // upgrade.
  void ExpectIdle() {
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(Button()->text(), kStartCaption);
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_TRUE(PortList()->isEnabled());
    EXPECT_TRUE(Child<QLabel>(form, "ConnectLabel")->isEnabled());
    EXPECT_EQ(Child<QProgressBar>(form, "ProgramProgress")->value(), 0);
  }
};

// The instrument is started before it is handed over, so that its SlavePath() can go straight into
// a port map. The caller owns it and keeps it alive for as long as the window is to have a device
// to talk to.
std::unique_ptr<kvsim::Instrument> StartedSim(kvsim::SimOptions options = {}) {
  auto sim = std::make_unique<kvsim::Instrument>(std::move(options));
  sim->Start();
  return sim;
}

// The window is built but not shown, so start-up does not run and the controls are seen as they
// were constructed. The device path therefore need not exist.
TEST(MainWindow, LayoutAndTextsAreThoseOfTheWindowTable) {
  Window window({"/nonexistent/tty"});
  auto& form = window.form;
  EXPECT_EQ(form.windowTitle(), kCaption);
  // Equal minimum and maximum sizes are what make the window fixed in size.
  EXPECT_EQ(form.minimumSize(), QSize(342, 137));
  EXPECT_EQ(form.maximumSize(), QSize(342, 137));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowIcon().isNull());

  const struct {
    const char* name;
    QRect geometry;
  } table[] = {
      {"Notebook", {0, 0, 342, 137}},        {"BannerLabel1", {8, 12, 329, 13}},
      {"ConnectLabel", {8, 16, 51, 13}},     {"PortList", {64, 12, 41, 21}},
      {"ProgramStatus", {8, 68, 325, 13}},   {"ProgramProgress", {8, 84, 325, 13}},
      {"ProgramButton", {133, 104, 75, 25}},
  };
  // Each rectangle is relative to the control's parent, not to the screen. Looking them up as
  // QWidget lets one table cover labels, list, bar, button and notebook.
  for (const auto& row : table) {
    EXPECT_EQ(Child<QWidget>(form, row.name)->geometry(), row.geometry) << row.name;
  }
  EXPECT_EQ(Child<QLabel>(form, "BannerLabel1")->text(), "Identifying serial ports...");
  auto* connectLabel = Child<QLabel>(form, "ConnectLabel");
  EXPECT_EQ(connectLabel->text(), "Serial &Port:");
  // The buddy is what gives the "&P" in the label its effect: Alt+P moves the focus to the port
  // list, and the ampersand is not drawn.
  EXPECT_EQ(connectLabel->buddy(), window.PortList());
  EXPECT_FALSE(window.PortList()->isEditable());
  EXPECT_EQ(window.PortList()->toolTip(), "Serial port selection");
  auto* progress = Child<QProgressBar>(form, "ProgramProgress");
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(Child<QTimer>(form, "StartTimer")->interval(), 500);
  EXPECT_EQ(window.Page(), 0);
}

// Port 1 has no device here. It is left out of the list, but port 2 keeps its number: the only
// entry reads "2", not "1".
TEST(MainWindow, StartsOnTheBannerThenShowsTheIdleProgramPageWithTheFirstPortOpen) {
  auto sim = StartedSim();
  Window window({"/nonexistent/tty", sim->SlavePath()});
  window.form.show();
  // Nothing has waited on the event loop since show(), so the banner must still be up.
  EXPECT_EQ(window.Page(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Page() == 1; }, kPatienceMs));
  window.ExpectIdle();
  EXPECT_EQ(window.Status(), kIdleStatus);
  ASSERT_EQ(window.PortList()->count(), 1);
  EXPECT_EQ(window.PortList()->currentText(), "2");
  EXPECT_TRUE(window.form.Port().IsOpen());
  EXPECT_EQ(window.form.Port().ComNumber(), 2);
}

TEST(MainWindow, StartWithTheMouseAndCancelWithTheKeyboard) {
  kvsim::SimOptions options;
  // The instrument falls silent at the first command, which leaves the run waiting for a reply and
  // gives the Cancel something to interrupt.
  options.silentAt = kvsim::EventPoint{.kind = kvsim::EventPoint::Kind::kCommand, .number = 1};
  auto sim = StartedSim(options);
  Window window({sim->SlavePath()});
  // Should the run's response timeout come before the Cancel, its box is
  // closed here and the test fails instead of waiting on it.
  MessageBoxCatcher boxes;
  ASSERT_TRUE(window.ShowAndWaitForIdle());
  QTest::mouseClick(window.Button(), Qt::LeftButton);
  // The click is handled before mouseClick returns, so caption, list and status can be checked
  // without a wait.
  EXPECT_EQ(window.Button()->text(), kCancelCaption);
  EXPECT_FALSE(window.PortList()->isEnabled());
  EXPECT_EQ(window.Status(), StepOf(usWaitPrompt).statusText);
  // Cancel comes only after the instrument has counted the first command. The count of 1 at the
  // end then shows that nothing followed it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sim->Summary().commands == 1; }, kPatienceMs));
  // An access key presses the button visibly, and clicks it a moment later.
  QTest::keyClick(&window.form, Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Button()->text() == kStartCaption; }, kPatienceMs));
  // The text after << is evaluated only when the assertion fails, that is when `seen` has an
  // element, so the index is valid there.
  ASSERT_TRUE(boxes.seen.empty()) << "the run ended with \"" << boxes.seen[0].text.toStdString()
                                  << "\" before Cancel took effect";
  window.ExpectIdle();
  EXPECT_EQ(window.Status(), kIdleStatus);
  // A command sent by the Cancel would need a moment to reach the instrument and be counted.
  QTest::qWait(100);
  EXPECT_EQ(sim->Summary().commands, 1);  // Cancel sends nothing
}

TEST(MainWindow, WholeUpgradeEndsWithSuccessAndTheStartButton) {
  auto sim = StartedSim();
  Window window({sim->SlavePath()});
  MessageBoxCatcher boxes;
  ASSERT_TRUE(window.ShowAndWaitForIdle());
  QTest::keyClick(&window.form, Qt::Key_S, Qt::AltModifier);
  // A whole upgrade takes longer than the single steps elsewhere, hence 30 seconds instead of
  // kPatienceMs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Status() == kSuccessStatus; }, 30000))
      << window.Status().toStdString();
  window.ExpectIdle();
  EXPECT_TRUE(boxes.seen.empty());
  const auto summary = sim->Summary();
  EXPECT_TRUE(sim->WaitForReset(std::chrono::seconds(2)));
  // This compares the number of application bytes received with the size of the sample, not their
  // contents.
  EXPECT_EQ(summary.app.dataBytes, kv::testing::SampleData("app.bin").size());
  EXPECT_EQ(summary.violations, 0);
}

TEST(MainWindow, ARefusalIsShownInAWarningBoxTitledWithTheCaption) {
  // With this version and chemistry set the run ends in kNoUpgradeMessage instead of programming;
  // the test of the replugged adapter uses the same pair.
  kvsim::SimOptions options;
  options.version = "2.15";
  options.chemistrySet = "35";
  auto sim = StartedSim(options);
  Window window({sim->SlavePath()});
  MessageBoxCatcher boxes;
  ASSERT_TRUE(window.ShowAndWaitForIdle());
  QTest::mouseClick(window.Button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, kPatienceMs));
  EXPECT_EQ(boxes.seen[0].text, kNoUpgradeMessage);
  EXPECT_EQ(boxes.seen[0].title, kCaption);
  EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
  // The catcher records a box before it presses OK, so a filled `seen` does not yet mean that the
  // run is over. The Start caption does.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Button()->text() == kStartCaption; }, kPatienceMs));
  window.ExpectIdle();
}

TEST(MainWindow, WithNoUsablePortTheErrorBoxIsShownAndTheWindowCloses) {
  Window window({"/nonexistent/tty0", "", "/nonexistent/tty2"});
  MessageBoxCatcher boxes;
  window.form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.form.isVisible(); }, kPatienceMs));
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "No serial ports are available.");
  EXPECT_EQ(boxes.seen[0].title, kCaption);
  EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes.seen[0].detail, "No device of ports 1 to 8 is there. Is the adapter plugged in?");
  EXPECT_EQ(window.PortList()->count(), 0);
}

// A terminal program has the only adapter: the port is listed, not opened, and
// the box says which device is held; one that is not there goes unmentioned.
TEST(MainWindow, TheNoPortsBoxSaysWhichDeviceCouldNotBeUsedAndWhy) {
  // The lock is taken before the window exists, so port discovery already finds the device held.
  auto sim = StartedSim();
  kv::test::ForeignLock terminalProgram(sim->SlavePath());
  Window window({"/nonexistent/tty0", sim->SlavePath()});
  MessageBoxCatcher boxes;
  window.form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.form.isVisible(); }, 5000));
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "No serial ports are available.");
  // The detail is compared whole, so any mention of the missing port 1 would fail the test.
  EXPECT_EQ(boxes.seen[0].detail, QString::fromStdString("Port 2: " + sim->SlavePath() +
                                                         " is held by another program. Close it "
                                                         "there, or pick another port."));
  // The list holds the devices that are there, even one that cannot be opened; without any device,
  // as in the test above, it stays empty.
  ASSERT_EQ(window.PortList()->count(), 1);
  EXPECT_EQ(window.PortList()->itemText(0), "2");
}

TEST(MainWindow, PickingAPortSwitchesOrFallsBackToThePreviousOne) {
  auto first = StartedSim();
  auto second = StartedSim();
  Window window({first->SlavePath(), second->SlavePath()});
  MessageBoxCatcher boxes;
  ASSERT_TRUE(window.ShowAndWaitForIdle());
  ASSERT_EQ(window.PortList()->count(), 2);
  EXPECT_EQ(window.PortList()->currentText(), "1");

  {  // another program takes port 2 meanwhile
    // The holder has a port map of its own with a single entry, so its port 1 is the same device
    // as the window's port 2.
    kv::serial::ComPort holder(kv::serial::PortMap({second->SlavePath()}));
    holder.SetComNumber(1);
    holder.SetOpen(true);
    window.PortList()->setFocus();
    QTest::keyClick(window.PortList(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, kPatienceMs));
    EXPECT_EQ(boxes.seen[0].text, kPortNotAvailableMessage);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.seen[0].detail.startsWith(
        QString::fromStdString("Port 2: " + second->SlavePath() + " is held by another program.")))
        << boxes.seen[0].detail.toStdString();
    // List and port must go back together: a list left on "2" would name a port that is not the
    // open one.
    EXPECT_EQ(window.PortList()->currentText(), "1");
    EXPECT_EQ(window.form.Port().ComNumber(), 1);
    EXPECT_TRUE(window.form.Port().IsOpen());
    window.ExpectIdle();
  }

  // The holder went out of scope with the block and released the device. As the list is back on
  // "1", the same key leads to port 2 again, and this time it opens.
  QTest::keyClick(window.PortList(), Qt::Key_Down);
  EXPECT_EQ(window.PortList()->currentText(), "2");
  EXPECT_EQ(window.form.Port().ComNumber(), 2);
  EXPECT_TRUE(window.form.Port().IsOpen());
  // The catcher polls every 20 ms, so a late second box would be caught within this wait.
  QTest::qWait(100);
  EXPECT_EQ(boxes.seen.size(), 1u);
}

TEST(MainWindow, WhenThePreviousPortHasVanishedTooTheErrorIsShownAndThePortStaysClosed) {
  auto first = StartedSim();
  auto second = StartedSim();
  // Port 1 is reached through a link of the test's own: once the window has
  // let the device go, its pseudo-terminal's number may pass to any other
  // process, but the link is gone for good.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string firstLink = dir.filePath("port1").toStdString();
  std::filesystem::create_symlink(first->SlavePath(), firstLink);
  Window window({firstLink, second->SlavePath()});
  MessageBoxCatcher boxes;
  ASSERT_TRUE(window.ShowAndWaitForIdle());
  // With port 2 held and port 1 about to vanish, both the pick and the return to the previous port
  // must fail.
  kv::serial::ComPort holder(kv::serial::PortMap({second->SlavePath()}));
  holder.SetComNumber(1);
  holder.SetOpen(true);
  // Port 1's device goes away.
  first->Stop();
  std::filesystem::remove(firstLink);

  window.PortList()->setFocus();
  QTest::keyClick(window.PortList(), Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, kPatienceMs));
  EXPECT_EQ(boxes.seen[0].text, "ie_BadId - Specified comport doesn't exist");
  // The platform's title for the application: its executable's name.
  EXPECT_EQ(boxes.seen[0].title, KV_TEST_EXECUTABLE_NAME);
  // Port and list differ after this double failure: the number is back at 1 while the list keeps
  // the pick, "2". When the fallback succeeds, as in the test above, both show 1.
  EXPECT_FALSE(window.form.Port().IsOpen());
  EXPECT_EQ(window.form.Port().ComNumber(), 1);
  EXPECT_EQ(window.PortList()->currentText(), "2");

  // With the port closed, Start brings up an error box of its own.
  QTest::mouseClick(window.Button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 2; }, kPatienceMs));
  EXPECT_EQ(boxes.seen[1].text, "ie_NOpen - device not open");
}

// The adapter is pulled and plugged back in between two runs of one window:
// its link under /dev/serial/by-id/ (here one in a temporary directory) then
// leads to a new device. While it is gone, picking its entry and Start say
// so; once it is back, the next Start upgrades as usual.
TEST(MainWindow, AnAdapterPluggedBackInIsUsedAgainByTheNextStart) {
  QTemporaryDir dir;
  const std::string link = dir.filePath("usb-KV7143-if00").toStdString();
  kvsim::SimOptions upToDate;
  upToDate.version = "2.15";
  upToDate.chemistrySet = "35";
  auto first = StartedSim(upToDate);
  std::filesystem::create_symlink(first->SlavePath(), link);
  // The port map names the link, not the device behind it, so the link can later be led to another
  // device under the same window.
  Window window({link});
  MessageBoxCatcher boxes;
  ASSERT_TRUE(window.ShowAndWaitForIdle());
  // The entry shows a number; its tip, the device behind it.
  EXPECT_EQ(window.PortList()->itemData(0, Qt::ToolTipRole).toString(),
            QString::fromStdString(link + " (" + first->SlavePath() + ")"));
  // Presses Start and returns the box that this run brings up. Counting from `before` keeps an
  // earlier box from being taken for the new one, and waiting for the Start caption makes sure the
  // next click starts a run instead of cancelling this one. The checks are EXPECT_ because ASSERT_
  // cannot be used in a function that returns a value; an empty box stands for none seen.
  const auto nextBox = [&] {
    const std::size_t before = boxes.seen.size();
    QTest::mouseClick(window.Button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() > before; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Button()->text() == kStartCaption; }, 2000));
    return boxes.seen.empty() ? kv::testing::SeenBox{} : boxes.seen.back();
  };
  EXPECT_EQ(nextBox().text, kNoUpgradeMessage);

  first->Stop();  // pulled
  const QString gone = QString::fromStdString("Port 1: " + link + " is not there");
  // The list has a single entry, so no key can move to another; the signal stands for picking the
  // same one again. Its handler has run, box included, by the time emit returns, hence no wait
  // before the count.
  emit window.PortList()->activated(0);
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[1].text, kPortNotAvailableMessage);
  EXPECT_TRUE(boxes.seen[1].detail.startsWith(gone)) << boxes.seen[1].detail.toStdString();
  // Start does not stop at the missing device with a port error: the run ends as one without
  // connection, and the detail gives the cause.
  const auto silence = nextBox();
  EXPECT_EQ(silence.text, kNoConnectionMessage);
  EXPECT_TRUE(silence.detail.startsWith(gone)) << silence.detail.toStdString();

  auto second = StartedSim();  // plugged back in
  // The old link has to go first, since create_symlink throws when the path already exists.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(second->SlavePath(), link);
  // nextBox would not do here: a successful upgrade shows no box, and it would wait for one in
  // vain. This instrument has the default options, so unlike the first it accepts the upgrade.
  QTest::mouseClick(window.Button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Status() == kSuccessStatus; }, 30000))
      << window.Status().toStdString();
  window.ExpectIdle();
  EXPECT_TRUE(second->WaitForReset(std::chrono::seconds(2)));
  EXPECT_EQ(second->Summary().app.dataBytes, kv::testing::SampleData("app.bin").size());
  // The three are the refusal, the failed pick and the failed connection; the upgrade added none.
  EXPECT_EQ(boxes.seen.size(), 3u);
}

}  // namespace
