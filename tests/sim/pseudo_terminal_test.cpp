// Whether the product has read what the instrument wrote: the simulator ends
// a run on it (--exit-after-reset closes the line once the reset's OK has been
// read), so bytes still on their way to the slave must count as unread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

#include "pseudo_terminal.h"

namespace {

TEST(PseudoTerminal, BytesCountAsUnreadFromTheirWriteUntilTheSlaveReadsThem) {
  constexpr std::string_view kReply = "OK\r\n";
  kvsim::PseudoTerminal terminal;
  const int slave = ::open(terminal.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);

  ASSERT_EQ(::write(terminal.MasterFd(), kReply.data(), kReply.size()),
            static_cast<ssize_t>(kReply.size()));
  // At once: the kernel's worker may not have moved them to the slave yet.
  EXPECT_EQ(terminal.PendingForSlave(), static_cast<int>(kReply.size()));

  char read[8] = {};
  EXPECT_EQ(::read(slave, read, sizeof read), static_cast<ssize_t>(kReply.size()));
  EXPECT_EQ(std::string_view(read, kReply.size()), kReply);
  EXPECT_EQ(terminal.PendingForSlave(), 0);
  ::close(slave);
}

}  // namespace
