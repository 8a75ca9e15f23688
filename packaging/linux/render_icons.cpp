// Writes the window's icon for the hicolor icon theme:
//   render_icons OUTDIR SIZE...  gives OUTDIR/SIZExSIZE/apps/kv7143-upgrade.png
// from the drawing the window itself uses, so that the menu, the dock and the
// window show the same icon.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "window_icon.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fputs("usage: render_icons OUTDIR SIZE...\n", stderr);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString directory = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
    if (size < 1 || !QDir().mkpath(directory) ||
        !kv::app::WindowIconImage(size).save(directory + "/kv7143-upgrade.png", "PNG")) {
      std::fprintf(stderr, "render_icons: cannot write the %s pixel icon in %s\n", argv[i],
                   argv[1]);
      return 1;
    }
  }
  return 0;
}
