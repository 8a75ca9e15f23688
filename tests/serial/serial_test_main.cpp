// The tests need a QCoreApplication for the port's event handling; the same
// binary also serves as "another program" holding a port (port_holder.h) or
// opening one as another user (port_opener.h).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>

#include "port_holder.h"
#include "port_opener.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], kv::serial::test::kHoldPortOption) == 0) {
    return kv::serial::test::HoldPort(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], kv::serial::test::kOpenPortOption) == 0) {
    return kv::serial::test::OpenPortOnce(argv[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
