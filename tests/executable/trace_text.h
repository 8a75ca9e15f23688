#pragma once
// Reading what a run wrote: the digest of a file, and texts that must appear
// in order.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <string>
#include <vector>

namespace kv::test {

// The SHA-256 of the file at `path`, in lower-case hex; "unreadable" when it
// cannot be read.
inline std::string FileSha256(const std::string& path) {
  QFile file(QString::fromStdString(path));
  QCryptographicHash digest(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file)) return "unreadable";
  return digest.result().toHex().toStdString();
}

// `parts` appear in `text` in this order.
inline ::testing::AssertionResult InOrder(const std::string& text,
                                          const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& part : parts) {
    const auto at = text.find(part, from);
    if (at == std::string::npos) {
      return ::testing::AssertionFailure() << "missing, or out of order: " << part << "\nin:\n"
                                           << text;
    }
    from = at + part.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kv::test
