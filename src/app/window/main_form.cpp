/*
 * Builds the fixed-size window and shows the engine's run in it. The first showing displays the
 * banner page and starts a short timer; its tick probes the serial ports, fills the list and
 * either connects the selected port or reports that there is none and closes. From then on the
 * user's clicks go to the session, and the engine answers through the UpgradeWindow methods at the
 * end. Handlers that the session does not guard itself run inside Guarded, because an exception
 * must not reach Qt's event loop.
 */
#include "main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "error_display.h"
#include "port_reasons.h"
#include "port_selection.h"
#include "port_survey.h"
#include "product_texts.h"
#include "session_inputs.h"
#include "text_fit.h"
#include "window_icon.h"

namespace kv::app {
namespace {

constexpr int kClientWidth = 342;
constexpr int kClientHeight = 137;
// During this delay the event loop runs, so the banner can be painted before probing occupies the
// thread.
constexpr int kStartDelayMs = 500;
constexpr int kItemHeight = 13;
// Positions in Notebook; BuildLayout must insert the pages in this order.
constexpr int kBannerPage = 0;
constexpr int kProgramPage = 1;

constexpr char kBannerText[] = "Identifying serial ports...";
constexpr char kConnectLabelText[] = "Serial &Port:";
constexpr char kPortListHint[] = "Serial port selection";
constexpr char kNoPortsMessage[] = "No serial ports are available.";

// The program's texts are UTF-8 (paths on Windows), or what a POSIX system's
// locale gives, which Qt takes as UTF-8 as well.
QString ToQt(const std::string& text) { return QString::fromUtf8(text); }

// The window's layout is measured for MS Sans Serif at 8 points. Where the
// system lacks it, the nearest in width comes first: the fonts made to the
// metrics of its successor family, before the wider fallbacks.
QFont WindowFont() {
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  // Qt tries the families in the order given, so moving an entry changes which font is picked
  // where several are installed.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
  return font;
}

}  // namespace

// CommTimer and SerialPort point at objects the session makes, so session_ must be declared before
// them in the class. The session gets *this as its window before the widgets exist; calls that
// touch them are valid only after BuildLayout.
TMainForm::TMainForm(serial::PortMap ports, std::string imageDirectory, const TraceRequest& trace)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      StartTimer(new QTimer(this)),
      session_(std::move(ports), ChosenImageDirectory(imageDirectory), *this, this),
      CommTimer(&session_.Timer()),
      SerialPort(&session_.Port()) {
  // Tracing is set up before the window is built, so a refused trace path ends construction with
  // an exception and no window appears.
  if (!trace.path.empty()) {
    const std::string problem = session_.TraceTo(
        trace.path, UpgradeSession::Untouchable(session_.ImageDirectory(), SerialPort->Map()),
        trace.arguments);
    if (!problem.empty()) {
      throw std::runtime_error("Cannot write the trace file " + trace.path + ": " + problem);
    }
  }
  setObjectName("MainForm");
  setWindowTitle(kCaption);
  setWindowIcon(WindowIcon());
  setFont(WindowFont());
  setFixedSize(kClientWidth, kClientHeight);
  BuildLayout();
  WireEvents();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a free area of 1920 by 1040 at the origin the centre is (959, 519) and the window's own
    // is (170, 68), so its corner goes to (789, 451).
    move(screen->availableGeometry().center() - rect().center());
  }
}

// The session is destroyed as a member, before QWidget deletes the children. The port and timer,
// which are children of this window, therefore still exist when the session closes the port.
TMainForm::~TMainForm() = default;

void TMainForm::BuildLayout() {
  Notebook = new QStackedWidget(this);
  Notebook->setObjectName("Notebook");
  Notebook->setGeometry(0, 0, kClientWidth, kClientHeight);

  // Pages first, so that every control inherits the window's font.
  auto* banner = new QWidget(Notebook);
  banner->setObjectName("Banner");
  auto* program = new QWidget(Notebook);
  program->setObjectName("Program");
  Notebook->insertWidget(kBannerPage, banner);
  Notebook->insertWidget(kProgramPage, program);

  BannerLabel1 = new QLabel(banner);
  BannerLabel1->setObjectName("BannerLabel1");
  BannerLabel1->setGeometry(8, 12, 329, 13);
  SetFittedText(*BannerLabel1, kBannerText);

  ConnectLabel = new QLabel(program);
  ConnectLabel->setObjectName("ConnectLabel");
  ConnectLabel->setGeometry(8, 16, 51, 13);
  PortList = new QComboBox(program);
  PortList->setObjectName("PortList");
  PortList->setEditable(false);
  PortList->setGeometry(64, 12, 41, 21);
  PortList->setToolTip(kPortListHint);
  // With a buddy, the "&P" in the label becomes a shortcut that moves the focus to the list;
  // without one, QLabel would show the ampersand.
  ConnectLabel->setBuddy(PortList);
  SetFittedText(*ConnectLabel, kConnectLabelText);
  ProgramStatus = new QLabel(program);
  ProgramStatus->setObjectName("ProgramStatus");
  ProgramStatus->setGeometry(8, 68, 325, 13);
  ProgramProgress = new QProgressBar(program);
  ProgramProgress->setObjectName("ProgramProgress");
  ProgramProgress->setGeometry(8, 84, 325, 13);
  ProgramProgress->setRange(0, 100);
  ProgramProgress->setValue(0);
  ProgramProgress->setTextVisible(false);
  ProgramButton = new QPushButton(program);
  ProgramButton->setObjectName("ProgramButton");
  ProgramButton->setGeometry(133, 104, 75, 25);

  StartTimer->setObjectName("StartTimer");
  StartTimer->setInterval(kStartDelayMs);
}

void TMainForm::WireEvents() {
  connect(StartTimer, &QTimer::timeout, this, [this] { Guarded([this] { StartTimerTimer(); }); });
  // The engine's own events (data, timeouts) are wired by the session.
  session_.onHandlerError = ShowTopLevelError;
  // Needs no Guarded: the session catches what the click throws and hands it to onHandlerError.
  connect(ProgramButton, &QPushButton::clicked, this, [this] { session_.ProgramButtonClick(); });
  // activated: the user's pick only, never a selection made from code.
  connect(PortList, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { PortListChange(index); }); });
}

// --- Events ----------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Restoring from the task bar shows the window again; only the first
  // showing starts the program.
  if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The port is closed first, while the window and its session are still whole.
  Guarded([this] { FormClose(); });
  QWidget::closeEvent(event);
}

void TMainForm::FormShow() {
  Notebook->setCurrentIndex(kBannerPage);
  StartTimer->start();
}

void TMainForm::FormClose() { SerialPort->SetOpen(false); }

void TMainForm::StartTimerTimer() {
  // A QTimer repeats by default; without this stop the ports would be probed again every 500 ms
  // and listed twice.
  StartTimer->stop();
  ProbePorts();
}

void TMainForm::ProbePorts() {
  const auto found = serial::ProbePorts(*SerialPort);
  for (const auto number : found.listed) {
    PortList->addItem(QString::number(number));
    // The row just added, which the size and tooltip below belong to.
    const int item = PortList->count() - 1;
    PortList->setItemData(item, QSize(0, kItemHeight), Qt::SizeHintRole);
    // The entries show numbers only; with two adapters plugged in, the user
    // tells them apart by their devices.
    const std::string device = SerialPort->Map().DevicePath(number).value_or("");
    PortList->setItemData(item, ToQt(serial::DescribePort(device, serial::DetailsOf(device))),
                          Qt::ToolTipRole);
  }
  if (found.selected) {
    // `selected` is a row of the list, not a port number. Setting it from code does not emit
    // activated, so PortListChange does not run for it.
    PortList->setCurrentIndex(static_cast<int>(*found.selected));
    // Noted before connecting, so that the trace names the port ahead of what the connection
    // shows.
    NotePortOpen();
    session_.ConnectFirstPort();
  } else {
    ShowBox(kNoPortsMessage, upgrade::MessageIcon::Error, serial::NoPortsDetail(found.unusable));
    // Reached only after the user has answered the box, as ShowBox waits for that.
    close();
  }
}

void TMainForm::NotePortOpen() {
  const auto number = SerialPort->ComNumber();
  session_.Note("event", "port " + std::to_string(number) +
                             " open: " + SerialPort->Map().DevicePath(number).value_or(""));
}

void TMainForm::PortListChange(int index) {
  // Taken before the switch, which can change the port's number; it is needed to put the list
  // back.
  const auto oldNumber = SerialPort->ComNumber();
  const auto newNumber = static_cast<uint16_t>(PortList->itemText(index).toUInt());
  // The callback notes the newly opened port and then has the engine reset its connection, in that
  // order, so the trace reads the same way as at the start.
  const auto result = serial::SwitchPort(*SerialPort, newNumber, [this] {
    NotePortOpen();
    session_.ConnectResetClick();
  });
  // The list already shows the user's pick. If port 5 was picked but port 3 came back, the row
  // reading "3" is selected again.
  if (result.outcome == serial::PortSwitch::Restored) {
    PortList->setCurrentIndex(PortList->findText(QString::number(oldNumber)));
  }
  // Both outcomes mean that the picked port is not in use, so both warn; after Vanished the list
  // stays as the user left it.
  if (result.outcome == serial::PortSwitch::Restored ||
      result.outcome == serial::PortSwitch::Vanished) {
    ShowBox(kPortNotAvailableMessage, upgrade::MessageIcon::Warning, result.unavailable);
  }
}

// --- upgrade::UpgradeWindow ------------------------------------------------

void TMainForm::SetStatusText(const Text& text) { SetFittedText(*ProgramStatus, ToQt(text)); }

// Answers from the form's own count, not from the bar, whose range can differ from the engine's
// maximum.
int TMainForm::ProgressPosition() const { return progressPosition_; }

void TMainForm::SetProgressPosition(int position) {
  // With a maximum of 50, a position of 60 is kept as 50 and -1 as 0. The inner max keeps the
  // upper bound from falling below the lower, which std::clamp does not allow.
  progressPosition_ = std::clamp(position, 0, std::max(progressMax_, 0));
  ProgramProgress->setValue(progressPosition_);
}

void TMainForm::SetProgressMax(int maximum) {
  progressMax_ = maximum;
  // A lowered maximum pulls the position along: at 150 of 200, a new maximum of 120 leaves 120.
  progressPosition_ = std::clamp(progressPosition_, 0, std::max(progressMax_, 0));
  // Qt shows a range of 0 to 0 as a moving busy bar, so the bar gets at least 0 to 1; with a
  // maximum of 0 the position stays 0 and the bar looks empty.
  ProgramProgress->setRange(0, std::max(progressMax_, 1));
  ProgramProgress->setValue(progressPosition_);
}

void TMainForm::SetButtonCaption(const Text& caption) {
  SetFittedText(*ProgramButton, ToQt(caption));
}

void TMainForm::SetButtonEnabled(bool enabled) { ProgramButton->setEnabled(enabled); }

// The label is switched along with the list, so the pair looks and acts as one control.
void TMainForm::SetPortSelectionEnabled(bool enabled) {
  ConnectLabel->setEnabled(enabled);
  PortList->setEnabled(enabled);
}

void TMainForm::ShowProgramPage() { Notebook->setCurrentIndex(kProgramPage); }

void TMainForm::ShowMessage(const upgrade::EndingMessage& message) {
  ShowBox(message.text, message.icon, message.detail);
}

void TMainForm::ShowBox(const Text& message, upgrade::MessageIcon icon, const Text& detail) {
  QMessageBox box(
      icon == upgrade::MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
      windowTitle(), ToQt(message), QMessageBox::Ok, this);
  if (!detail.empty()) box.setInformativeText(ToQt(detail));
  // Blocks the caller but runs an event loop of its own, so timer and port events can still reach
  // the session while the box is open.
  box.exec();
}

void TMainForm::Beep() { QApplication::beep(); }

// Paired with RunEnded, which must clear the mark again; otherwise sessionEnd_ would go on
// counting a finished run as active.
void TMainForm::RunStarted() { sessionEnd_.SetRunActive(true); }

void TMainForm::RunEnded(const upgrade::RunOutcome&) noexcept { sessionEnd_.SetRunActive(false); }

}  // namespace kv::app
