#pragma once
// The utility's one window. It owns every component for the life of the
// program (the pages, the controls, both timers, the serial port and the
// upgrade engine), shows what the engine asks of a window, and passes each
// event on to the engine or to port discovery. It calls the session and the
// engine's methods and reads the engine's state; it writes none of the
// engine's fields and holds no rule of the dialogue.
#include <QWidget>

#include <string>
#include <vector>

#include "com_port.h"
#include "port_map.h"
#include "session_end_guard.h"
#include "upgrade_engine.h"
#include "upgrade_session.h"
#include "upgrade_window.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace kv::app {

class TMainForm : public QWidget, public upgrade::UpgradeWindow {
  Q_OBJECT

 public:
  // Where the dialogue is traced: the file (none when empty) and the
  // command line that asked for it.
  struct TraceRequest {
    std::string path;
    std::vector<std::string> arguments;
  };

  // `imageDirectory` holds Appflash.hex and Programs.hex; by default the
  // directory of the running executable. With a trace path, the dialogue
  // with the instrument is written there (throws when it cannot be).
  explicit TMainForm(serial::PortMap ports, std::string imageDirectory = {},
                     const TraceRequest& trace = {});
  ~TMainForm() override;

  upgrade::UpgradeEngine& Engine() { return session_.Engine(); }
  // Ends the trace, if there is one: empty when it was written whole,
  // otherwise why not.
  std::string EndTrace() { return session_.EndTrace("the window was closed"); }
  serial::ComPort& Port() { return *SerialPort; }

  // upgrade::UpgradeWindow
  void SetStatusText(const Text& text) override;
  int ProgressPosition() const override;
  void SetProgressPosition(int position) override;
  void SetProgressMax(int maximum) override;
  void SetButtonCaption(const Text& caption) override;
  void SetButtonEnabled(bool enabled) override;
  void SetPortSelectionEnabled(bool enabled) override;
  void ShowProgramPage() override;
  void ShowMessage(const upgrade::EndingMessage& message) override;
  void Beep() override;
  void InstrumentIdentified(const upgrade::InstrumentReport&) override {}
  void RunStarted() override;
  void RunEnded(const upgrade::RunOutcome& outcome) noexcept override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void WireEvents();

  // Event handlers.
  void FormShow();
  void FormClose();
  void StartTimerTimer();
  void PortListChange(int index);
  void ProbePorts();
  void NotePortOpen();
  // A modal box with an OK button, titled with the window's caption.
  void ShowBox(const Text& message, upgrade::MessageIcon icon, const Text& detail);

  QStackedWidget* Notebook = nullptr;
  QLabel* BannerLabel1 = nullptr;
  QLabel* ConnectLabel = nullptr;
  QComboBox* PortList = nullptr;
  QLabel* ProgramStatus = nullptr;
  QProgressBar* ProgramProgress = nullptr;
  QPushButton* ProgramButton = nullptr;
  QTimer* StartTimer;
  // The session owns the engine; its port and timer are this window's
  // children all the same.
  UpgradeSession session_;
  QTimer* CommTimer;
  serial::ComPort* SerialPort;

  // The session is not to end while a run is active.
  SessionEndGuard sessionEnd_{*this};
  // The bar's own maximum cannot be 0 without turning into a busy indicator,
  // so the window keeps the position and maximum the engine set.
  int progressPosition_ = 0;
  int progressMax_ = 100;
};

}  // namespace kv::app
