#pragma once
// Closes every message box that opens while it lives, as a user pressing OK
// would, and remembers what each showed.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace kv::testing {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QString detail;  // the informative text under the message
};

class MessageBoxCatcher {
 public:
  MessageBoxCatcher() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      seen.push_back({box->windowTitle(), box->text(), box->icon(), box->informativeText()});
      box->button(QMessageBox::Ok)->click();
    });
    poll_.start(20);
  }

  std::vector<SeenBox> seen;

 private:
  QTimer poll_;
};

}  // namespace kv::testing
