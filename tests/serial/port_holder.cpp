/*
 * Parent and child meet over pipes: the child prints its line only after SetOpen has succeeded,
 * and the parent's constructor waits for exactly that line, so a failed opening surfaces there as
 * an exception.
 */
#include "port_holder.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "com_port.h"

namespace kv::serial::test {
namespace {
constexpr char kHeldLine[] = "held\n";
}

int HoldPort(const std::string& path) {
  ComPort port(PortMap({path}));
  port.SetComNumber(1);
  try {
    port.SetOpen(true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "holder: %s\n", e.what());
    return 1;
  }
  std::fputs(kHeldLine, stdout);
  // A pipe is fully buffered; unflushed, the line would stay here while the parent waits for it.
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}

PortHolder::PortHolder(const std::string& path) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QCoreApplication::applicationFilePath(),
                 {kHoldPortOption, QString::fromStdString(path)});
  if (!process_.waitForReadyRead(10000) || process_.readLine() != kHeldLine) {
    // The destructor does not run when the constructor throws, so the child is ended here.
    process_.kill();
    process_.waitForFinished();
    throw std::runtime_error("the holding process did not take the port");
  }
}

PortHolder::~PortHolder() {
  process_.closeWriteChannel();
  if (!process_.waitForFinished(10000)) process_.kill();
}

}  // namespace kv::serial::test
