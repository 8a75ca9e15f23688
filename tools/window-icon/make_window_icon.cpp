// kv7143-window-icon OUT.ico: writes the icon the window draws for itself
// (window_icon.cpp) as a Windows icon file, for the executable's resources.
// The committed packaging/windows/kv7143-upgrade.ico is made with it; a test
// compares the two.
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>

#include <cstdio>

#include "icon_file.h"
#include "window_icon.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv7143-window-icon OUT.ico\n");
    return 2;
  }
  // Drawing needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QIcon icon = kv::app::WindowIcon();
  QList<QImage> images;
  for (const QSize& size : icon.availableSizes()) images.append(icon.pixmap(size).toImage());
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly) || out.write(kv::tools::IconFile(images)) < 0) {
    std::fprintf(stderr, "kv7143-window-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
