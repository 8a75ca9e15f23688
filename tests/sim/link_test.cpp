// How replies travel: in fragments, at line speed, or not at all once the device has vanished.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "kvsim/instrument.h"
#include "slave_line.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kReplyTimeout = 2000ms;
const std::string kIdentification = "KV/7143 V2.14\r\n";

// Each piece is written on its own, no sooner than the gap after the one
// before it. So a read holds whole pieces only, and the n-th piece cannot be
// read before n - 1 gaps have passed since the command went out; a read that
// comes late may hold several pieces.
TEST(InstrumentLink, FragmentedReplyComesInPiecesTheGapApart) {
  constexpr std::size_t kPiece = 4;
  constexpr auto kGap = 20ms;
  kvsim::SimOptions options;
  options.fragmentation = {.size = kPiece, .gap = kGap};
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());

  const auto sent = std::chrono::steady_clock::now();
  line.Send("IID\r\n");
  std::string joined;
  while (joined.size() < kIdentification.size()) {
    const std::vector<std::string> read = line.ReceiveReads(1, kReplyTimeout);
    ASSERT_EQ(read.size(), 1u) << "the reply stopped after \"" << joined << '"';
    joined += read[0];
    const auto readAt = std::chrono::steady_clock::now();
    const std::size_t pieces = (joined.size() + kPiece - 1) / kPiece;
    EXPECT_TRUE(joined.size() % kPiece == 0 || joined.size() == kIdentification.size())
        << "a read ended inside a piece: \"" << joined << '"';
    EXPECT_GE(readAt - sent, static_cast<int>(pieces - 1) * kGap)
        << "piece " << pieces << " came too soon";
  }
  EXPECT_EQ(joined, kIdentification);
}

// As a UART: each reply goes out whole, once its last byte has left the line,
// and never before both directions have carried every byte so far, however
// many exchanges there have been.
TEST(InstrumentLink, PacedRepliesComeWholeNoSoonerThanTheLineCarriesThem) {
  constexpr int kExchanges = 8;
  constexpr auto kByteTime = 1041us;  // 9600 baud, 10 bits a byte (1041.7 us)
  kvsim::SimOptions options;
  options.baud = 9600;
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());

  const auto start = std::chrono::steady_clock::now();
  for (int exchange = 1; exchange <= kExchanges; ++exchange) {
    line.Send("IID\r");
    const std::vector<std::string> reads = line.ReceiveReads(kIdentification.size(), kReplyTimeout);
    ASSERT_EQ(reads, std::vector<std::string>{kIdentification}) << "exchange " << exchange;
    // 4 bytes in and 15 out per exchange.
    EXPECT_GE(std::chrono::steady_clock::now() - start, exchange * 19 * kByteTime)
        << "exchange " << exchange;
  }
}

TEST(InstrumentLink, ClosingAtAnEventMakesTheDeviceVanish) {
  kvsim::SimOptions options;
  options.closeAt =
      kvsim::EventPoint{kvsim::EventPoint::Kind::kCommand, kvsim::Phase::kApplication, 2};
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());

  line.Send("\r\n");
  EXPECT_EQ(line.Receive(3, kReplyTimeout), "?\r\n");
  line.Send("IID\r\n");

  EXPECT_TRUE(line.HungUp(kReplyTimeout));
  // `line` still holds the slave, so its number cannot pass to another
  // pseudo-terminal meanwhile: a path that opens would be this one's.
  EXPECT_THROW(SlaveLine{sim.SlavePath()}, std::system_error);
  EXPECT_TRUE(sim.WaitFor([](const kvsim::SessionSummary& s) { return s.linkClosed; }, 0ms));
}

// More than the product's receive buffer holds, unasked; a command sent meanwhile is answered
// after it.
TEST(InstrumentLink, IdleChatterComesUnaskedAndTheCommandAfterItIsAnswered) {
  kvsim::SimOptions options;
  options.idleChatter = {.bytes = 10000, .after = 50ms};
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());
  line.Send("\r\n");

  const std::string received = line.Receive(10003, kReplyTimeout);
  ASSERT_EQ(received.size(), 10003u);
  EXPECT_EQ(received.substr(10000), "?\r\n");
  EXPECT_TRUE(sim.WaitFor([](const kvsim::SessionSummary& s) { return s.chatterSent; }, 0ms));
  EXPECT_EQ(sim.Summary().violations, 0);
}

TEST(InstrumentLink, StopIsIdempotentAndAccessorsOutliveIt) {
  kvsim::Instrument sim;
  sim.Start();
  {
    SlaveLine line(sim.SlavePath());
    line.Send("\r\n");
    EXPECT_EQ(line.Receive(3, kReplyTimeout), "?\r\n");
  }
  sim.Stop();
  sim.Stop();
  EXPECT_EQ(sim.Summary().commands, 1);
}

}  // namespace
