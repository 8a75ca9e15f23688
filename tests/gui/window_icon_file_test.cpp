// The icon Windows shows for the executable (packaging/windows/
// kv7143-upgrade.ico, compiled into its resources) is the icon the window
// draws for itself. After a change to window_icon.cpp, write the file again:
//   build/tools/window-icon/kv7143-window-icon packaging/windows/kv7143-upgrade.ico
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QImageReader>

#include <set>

#include "window_icon.h"

namespace {

TEST(WindowIconFile, HoldsEachSizeTheWindowDraws) {
  QImageReader reader(QStringLiteral(KV_WINDOWS_ICON_FILE), "ico");
  ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
  const QIcon icon = kv::app::WindowIcon();
  std::set<int> sizes;
  for (int i = 0; i < reader.imageCount(); ++i) {
    ASSERT_TRUE(reader.jumpToImage(i));
    const QImage stored = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(stored.isNull()) << "image " << i;
    sizes.insert(stored.width());
    const QImage drawn = icon.pixmap(stored.size()).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(stored, drawn) << stored.width() << " px: the file is not the drawn icon";
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
}

}  // namespace
