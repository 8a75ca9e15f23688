// Which port the utility uses: the ports found at start-up, and the switch to
// the port the user picks, over pseudo-terminals, ports another process
// holds, and paths where no terminal is.
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "com_port_fixture.h"
#include "port_holder.h"
#include "port_selection.h"
#include "pty_pair.h"

namespace kv::serial::test {
namespace {

using ::testing::ElementsAreArray;

// What stands behind one port number.
enum class Device {
  kMissing,       // nothing at the path
  kFree,          // a terminal nobody holds
  kHeld,          // a terminal another process holds
  kNotATerminal,  // a plain file: opening fails, but not as "held"
};

// The devices of ports 1, 2, ... in the order given. A terminal is reached
// through a link of our own, so that it can vanish without its path ever
// naming another process's pseudo-terminal.
class Devices {
 public:
  explicit Devices(const std::vector<Device>& devices) : ptys_(devices.size()) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary directory");
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string path = dir_.filePath(QString("port%1").arg(i + 1)).toStdString();
      paths_.push_back(path);
      switch (devices[i]) {
        case Device::kMissing:
          break;
        case Device::kNotATerminal:
          std::ofstream(path) << "plain file";
          break;
        case Device::kFree:
        case Device::kHeld:
          ptys_[i] = std::make_unique<kv::test::PtyPair>();
          std::filesystem::create_symlink(ptys_[i]->SlavePath(), path);
          if (devices[i] == Device::kHeld) holders_.push_back(std::make_unique<PortHolder>(path));
          break;
      }
    }
  }

  // The far end of port `number`'s terminal.
  kv::test::PtyPair& Line(uint16_t number) { return *ptys_.at(number - 1u); }

  PortMap Map() const { return PortMap(paths_); }

  // Another port object could open port `number` now: nobody holds it.
  bool Free(uint16_t number) const {
    ComPort other(PortMap({paths_.at(number - 1u)}));
    other.SetComNumber(1);
    try {
      other.SetOpen(true);
    } catch (const EAlreadyOpen&) {
      return false;
    }
    return true;
  }

  // The device of port `number` goes away, as an unplugged adapter does.
  void Vanish(uint16_t number) { std::filesystem::remove(paths_.at(number - 1u)); }

 private:
  QTemporaryDir dir_;
  std::vector<std::unique_ptr<kv::test::PtyPair>> ptys_;
  std::vector<std::unique_ptr<PortHolder>> holders_;
  std::vector<std::string> paths_;
};

constexpr Device M = Device::kMissing;
constexpr Device F = Device::kFree;
constexpr Device H = Device::kHeld;
constexpr Device X = Device::kNotATerminal;

struct ProbeCase {
  const char* name;
  std::vector<Device> devices;
  std::vector<uint16_t> listed;
  std::optional<uint16_t> opened;
  // Ports whose device is there and could not be used, for the user to read.
  std::vector<uint16_t> unusable;
};

TEST(PortDiscovery, ListsTerminalsFreeOrHeldAndOpensTheFirstFreeOne) {
  const ProbeCase cases[] = {
      {"two free ports among missing ones", {M, F, M, M, F, M, M, M}, {2, 5}, 2, {}},
      {"a held port is listed but the next free one opened", {M, M, H, F}, {3, 4}, 4, {3}},
      {"a file that is no terminal is left out", {X, H, F}, {2, 3}, 3, {1, 2}},
      {"only held ports: listed, none opened", {H, M, H}, {1, 3}, std::nullopt, {1, 3}},
      {"no port at all", {M, M}, {}, std::nullopt, {}},
      {"a ninth port is never probed", {M, M, M, M, M, M, M, M, F}, {}, std::nullopt, {}},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Devices devices(c.devices);
    ComPort port(devices.Map());

    const ProbeResult result = ProbePorts(port);

    EXPECT_THAT(result.listed, ElementsAreArray(c.listed));
    std::vector<uint16_t> unusable;
    for (const PortReport& report : result.unusable) {
      unusable.push_back(static_cast<uint16_t>(report.number));
      EXPECT_EQ(report.device, devices.Map().DevicePath(report.number));
      EXPECT_EQ(report.status, c.devices.at(report.number - 1u) == Device::kHeld
                                   ? PortReport::Status::Held
                                   : PortReport::Status::Refused);
    }
    EXPECT_THAT(unusable, ElementsAreArray(c.unusable));
    EXPECT_EQ(port.IsOpen(), c.opened.has_value());
    if (c.opened) {
      ASSERT_TRUE(result.selected.has_value());
      EXPECT_EQ(result.listed.at(*result.selected), *c.opened);
      EXPECT_EQ(port.ComNumber(), *c.opened);
    } else {
      EXPECT_EQ(result.selected, std::nullopt);
    }
    // Probing lets every port go again, except the one left open.
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
      const auto number = static_cast<uint16_t>(i + 1);
      if (c.devices[i] != Device::kFree) continue;
      EXPECT_EQ(devices.Free(number), number != c.opened) << "port " << number;
    }
  }
}

// Port 1 open; 2 free; 3 held by another process; 4 missing.
class PortSwitchTest : public ::testing::Test {
 protected:
  PortSwitchTest() : devices_({F, F, H, M}), port_(devices_.Map()) {
    port_.SetComNumber(1);
    port_.SetOpen(true);
  }

  PortSwitch Pick(uint16_t number, bool connectionFails = false) {
    const PortSwitchResult result = SwitchPort(port_, number, [&] {
      ++connected_;
      if (connectionFails) throw std::runtime_error("connecting failed");
    });
    unavailable_ = result.unavailable;
    return result.outcome;
  }

  Devices devices_;
  ComPort port_;
  int connected_ = 0;
  std::string unavailable_;  // why the last pick could not be used
};

TEST_F(PortSwitchTest, PickingTheOpenPortLeavesItAsItIs) {
  // A port closed and opened again would drop output not yet written.
  port_.PutString("kept");
  EXPECT_EQ(Pick(1), PortSwitch::Unchanged);
  EXPECT_EQ(connected_, 0);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(port_.ComNumber(), 1);
  std::string received;
  EXPECT_TRUE(RunUntil([&] {
    received += devices_.Line(1).DrainMaster();
    return received == "kept";
  })) << received;
}

TEST_F(PortSwitchTest, PickingAFreePortMovesThereAndConnects) {
  EXPECT_EQ(Pick(2), PortSwitch::Switched);
  EXPECT_EQ(connected_, 1);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(port_.ComNumber(), 2);
  EXPECT_TRUE(devices_.Free(1));
  EXPECT_FALSE(devices_.Free(2));
}

TEST_F(PortSwitchTest, WhenTheNewPortFailsThePreviousOneIsOpenedAgain) {
  struct Case {
    const char* why;
    uint16_t pick;
    bool connectionFails;
    int connected;
    const char* says;  // a part of what the user reads
  };
  const Case cases[] = {
      {"held by another process", 3, false, 0, "port3 is held by another program"},
      {"no device", 4, false, 0, "port4 is not there"},
      {"connecting on the new port fails", 2, true, 1, "Port 2: connecting failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    connected_ = 0;
    EXPECT_EQ(Pick(c.pick, c.connectionFails), PortSwitch::Restored);
    EXPECT_THAT(unavailable_, ::testing::HasSubstr(c.says));
    EXPECT_EQ(connected_, c.connected);
    EXPECT_TRUE(port_.IsOpen());
    EXPECT_EQ(port_.ComNumber(), 1);
    EXPECT_FALSE(devices_.Free(1));
    EXPECT_TRUE(devices_.Free(2));
  }
}

TEST_F(PortSwitchTest, WhenThePreviousPortHasVanishedTooItsErrorEscapesAndThePortStaysClosed) {
  devices_.Vanish(1);
  EXPECT_THAT([&] { Pick(3); }, ThrowsText<EBadId>(kBadIdText));
  EXPECT_EQ(connected_, 0);
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_EQ(port_.ComNumber(), 1);
  EXPECT_THAT([&] { port_.PutString("x"); }, ThrowsText<ECommNotOpen>(kNotOpenText));
  // A later pick of a port that opens recovers.
  EXPECT_EQ(Pick(2), PortSwitch::Switched);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(port_.ComNumber(), 2);
}

}  // namespace
}  // namespace kv::serial::test
