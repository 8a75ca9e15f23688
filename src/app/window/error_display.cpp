#include "error_display.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <stdexcept>

namespace kv::app {

void ShowTopLevelError(std::exception_ptr error) {
  QString message = QStringLiteral("Unknown error");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
  }
  // The application's title is its executable's name, as no other is set.
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace kv::app
