// kv7143-upgrade: upgrades a KV/7143 instrument over its serial line.
#include <QApplication>

#include "error_display.h"
#include "main_form.h"
#include "port_map.h"
#include "termination_signals.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  int result = 1;
  kv::app::Guarded([&] {
    kv::app::TMainForm MainForm(kv::serial::PortMap::FromEnvironment());
    // Asked from outside to end: as if the user closed the window, also
    // from inside a message box.
    kv::app::TerminationSignals termination;
    QObject::connect(&termination, &kv::app::TerminationSignals::requested, &MainForm, [&] {
      MainForm.close();
      QApplication::quit();
    });
    MainForm.show();
    result = QApplication::exec();
  });
  return result;
}
