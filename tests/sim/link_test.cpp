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

// Behind an adapter that holds what it receives, every reply comes the delay
// later, and only that: the line keeps its pace, so the replies to commands
// sent in one go follow one another at the line's speed, the delay added once.
TEST(InstrumentLink, DelayedRepliesKeepTheLinesPace) {
  constexpr int kCommands = 8;
  constexpr auto kByteTime = 1041us;  // 9600 baud
  constexpr auto kDelay = 250ms;
  kvsim::SimOptions options;
  options.baud = 9600;
  options.replyDelay = kDelay;
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());

  std::string commands;
  for (int n = 0; n < kCommands; ++n) commands += "IID\r";
  const auto sent = std::chrono::steady_clock::now();
  line.Send(commands);
  std::string received;
  for (int n = 1; n <= kCommands; ++n) {
    const std::size_t wanted = static_cast<std::size_t>(n) * kIdentification.size();
    if (received.size() < wanted) received += line.Receive(wanted - received.size(), kReplyTimeout);
    ASSERT_GE(received.size(), wanted) << "reply " << n;
    // The first command's 4 bytes in, n replies of 15 bytes out, then the delay.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, kDelay + (4 + n * 15) * kByteTime)
        << "reply " << n << " too soon";
  }
  // A delay that held up each reply in turn would have the last one come this
  // late at the soonest.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, kCommands * kDelay);
  std::string replies;
  for (int n = 0; n < kCommands; ++n) replies += kIdentification;
  EXPECT_EQ(received, replies);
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

// A given erase answer, however many lines it holds, comes in one read: the
// product meets it in one notification.
TEST(InstrumentLink, GivenEraseReplyComesInOneWrite) {
  const std::string reply = "\x88\r\n*\r\nOK\r\nOK\r\n";
  kvsim::SimOptions options;
  options.startInLoader = true;
  options.appErase.reply = reply;
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());
  line.Send("AE\r\n");
  EXPECT_EQ(line.ReceiveReads(reply.size(), kReplyTimeout), std::vector<std::string>{reply});
}

// After "$LDR" the instrument prints a line every interval for as long as it
// is told, hears nothing meanwhile, and its loader answers once they are over.
TEST(InstrumentLink, LinesWhileRestartingComeTheIntervalApartAndTheLoaderHearsNothingMeanwhile) {
  constexpr auto kEvery = 40ms;
  constexpr int kLines = 10;
  kvsim::SimOptions options;
  options.rebootTime = 10ms;
  options.restartChatter = {.every = kEvery, .lasting = kLines * kEvery, .line = "boot\r\n"};
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());

  const auto sent = std::chrono::steady_clock::now();
  line.Send("$LDR\r");
  std::string received;
  for (int n = 1; n <= kLines; ++n) {
    const std::size_t wanted = 6u * static_cast<std::size_t>(n);
    if (received.size() < wanted) received += line.Receive(wanted - received.size(), kReplyTimeout);
    ASSERT_GE(received.size(), wanted) << "line " << n;
    EXPECT_GE(std::chrono::steady_clock::now() - sent, n * kEvery) << "line " << n << " too soon";
    // Lost, as the loader is not up yet.
    if (n == kLines / 2) line.Send("\r\n");
  }
  EXPECT_EQ(received, [] {
    std::string lines;
    for (int n = 0; n < kLines; ++n) lines += "boot\r\n";
    return lines;
  }());
  ASSERT_TRUE(sim.WaitFor([](const kvsim::SessionSummary& s) { return s.restartLines == kLines; },
                          kReplyTimeout));
  // Nothing more comes; the loader answers now.
  EXPECT_EQ(line.Receive(1, 3 * kEvery), "");
  line.Send("\r\n");
  EXPECT_EQ(line.Receive(7, kReplyTimeout), "Ready\r\n");
  EXPECT_EQ(sim.Summary().violations, 1) << kvsim::FormatTranscript(sim.Transcript());
}

TEST(InstrumentLink, LinesWhileRestartingWithoutEndKeepTheLoaderDeaf) {
  kvsim::SimOptions options;
  options.rebootTime = 10ms;
  options.restartChatter.every = 20ms;
  kvsim::Instrument sim(options);
  sim.Start();
  SlaveLine line(sim.SlavePath());

  line.Send("$LDR\r");
  std::string received = line.Receive(2 * 12, kReplyTimeout);
  ASSERT_GE(received.size(), 2u * 12);
  line.Send("\r\n");
  // Only further lines come back, never "Ready".
  received += line.Receive(5 * 12, kReplyTimeout);
  ASSERT_GE(received.size(), 7u * 12);
  std::string lines;
  while (lines.size() < received.size()) lines += "restarting\r\n";
  EXPECT_EQ(received, lines.substr(0, received.size()));
  EXPECT_EQ(sim.Summary().commands, 1);
  EXPECT_EQ(sim.Summary().violations, 1);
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
