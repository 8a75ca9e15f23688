// A handler that shows a modal box runs a nested event loop while it is still
// being notified; QSerialPort's readyRead stays silent until it returns. Bytes
// must still be announced once each, and the handler's output must still
// leave, in order, while the box is up.
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

#include "com_port_fixture.h"

namespace kv::serial::test {
namespace {

using ::testing::ElementsAre;
using Seen = std::pair<int, std::string>;  // the handler's depth, the bytes it took

// Bytes a nested call leaves untaken are announced again only together with
// new ones, not on every pass of the loop that is still open.
TEST_F(ComPortTest, BytesLeftInsideANestedLoopComeAgainOnlyWithNewOnes) {
  QEventLoop modal;
  int depth = 0;
  std::vector<std::pair<int, uint16_t>> counts;  // depth, Count
  std::string taken;
  port_.OnTriggerAvail = [&](uint16_t count) {
    ++depth;
    counts.emplace_back(depth, count);
    if (depth == 1) {
      taken += TakeAll();
      pty_.WriteToMaster("abc");
      RunNested(modal);
    } else if (counts.size() == 2) {
      // Leaves "abc"; passes of the loop go by before more comes.
      QTimer::singleShot(100, [&] { pty_.WriteToMaster("de"); });
    } else {
      taken += TakeAll();
      modal.quit();
    }
    --depth;
  };
  port_.SetOpen(true);
  pty_.WriteToMaster("box");
  ASSERT_TRUE(RunUntil([&] { return counts.size() == 3 && depth == 0; }));
  RunFor(50);
  EXPECT_THAT(counts, ElementsAre(std::pair(1, 3), std::pair(2, 3), std::pair(2, 5)));
  EXPECT_EQ(taken, "boxabcde");
}

// Bytes the port reads in the last pass of a nested loop, after the thread's
// last wait in it, are announced once the handler that ran the loop returns.
TEST_F(ComPortTest, BytesReadInANestedLoopsLastPassAreAnnouncedAfterwards) {
  QEventLoop modal;
  int depth = 0;
  std::vector<Seen> seen;
  port_.OnTriggerAvail = [&](uint16_t) {
    ++depth;
    seen.emplace_back(depth, TakeAll());
    if (seen.size() == 1) {
      pty_.WriteToMaster("two");
      RunNested(modal);
    } else if (seen.size() == 2) {
      pty_.WriteToMaster("three");
      EXPECT_TRUE(DeviceQueueHolds(5));
      // Quits on the next pass, the one that reads "three".
      QMetaObject::invokeMethod(&modal, &QEventLoop::quit, Qt::QueuedConnection);
    }
    --depth;
  };
  port_.SetOpen(true);
  pty_.WriteToMaster("one");
  ASSERT_TRUE(RunUntil([&] { return seen.size() == 3; }));
  EXPECT_THAT(seen, ElementsAre(Seen(1, "one"), Seen(2, "two"), Seen(1, "three")));
}

// The far end answers the handler's first reply while the handler's box is
// still up; output queued meanwhile, by a timer or by a nested call, and
// after the box closes, follows in the order it was queued.
TEST_F(ComPortTest, AHandlersOutputLeavesInOrderWhileItsNestedLoopIsOpen) {
  QEventLoop modal;
  std::string atFarEnd;
  int calls = 0;
  port_.OnTriggerAvail = [&](uint16_t) {
    TakeAll();
    if (++calls > 1) {
      port_.PutString("second;");
      modal.quit();
      return;
    }
    port_.PutString("first;");
    QTimer farEnd;
    farEnd.callOnTimeout([&] {
      atFarEnd += pty_.DrainMaster();
      if (atFarEnd != "first;") return;
      farEnd.stop();
      port_.PutString("timer;");
      pty_.WriteToMaster("answer");
    });
    farEnd.start(1);
    RunNested(modal);
    port_.PutString("third;");
  };
  port_.SetOpen(true);
  pty_.WriteToMaster("request");
  const std::string expected = "first;timer;second;third;";
  ASSERT_TRUE(RunUntil([&] {
    atFarEnd += pty_.DrainMaster();
    return atFarEnd.size() >= expected.size();
  })) << atFarEnd;
  EXPECT_EQ(atFarEnd, expected);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kv::serial::test
