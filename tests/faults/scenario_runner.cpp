#include "scenario_runner.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "button_captions.h"
#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "foreign_lock.h"
#include "idle_texts.h"
#include "image_dir.h"
#include "kvsim/byte_text.h"
#include "kvsim/transcript.h"
#include "live_rig.h"
#include "run_texts.h"
#include "upgrade_state.h"

namespace kv::faults {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kvsim::Phase;
using Progress = std::pair<int, int>;  // position, maximum

constexpr auto kTick = 2ms;
// After a run has come to idle: long enough for late bytes, a late timer
// expiry or a second message to show.
constexpr auto kSettleTime = 250ms;
constexpr std::size_t kTranscriptTail = 24;
constexpr auto kMessageReadingTime = 300ms;
constexpr std::size_t kReceiveBuffer = 8192;  // the port's
// How often a scenario of split replies starts afresh with wider gaps before
// it fails: the gap doubles each time.
constexpr int kSplitAttempts = 6;

// The large application image: about 30 MB of S-record text, in records of
// the largest size a count byte allows, so that a whole transfer stays
// within seconds.
constexpr std::size_t kLargeImageData = 14u << 20;
constexpr std::size_t kLargeImageRecordData = 250;
constexpr std::uint32_t kApplicationAddress = 0x00010000;
// A different application for the scenario that replaces the image.
constexpr std::size_t kReplacementData = 5000;
// The data of each image file past one read: some 330 KB of S-record text.
constexpr std::size_t kPastOneReadData = 128u << 10;
constexpr std::uint32_t kDataAddress = 0x00200000;
// Where the chemistry image is cut: in the first block, some 25 records in.
constexpr std::size_t kDataCutAt = 2000;
// What another program writes into the image files while a run goes on.
constexpr std::uint32_t kForeignData = 77;
constexpr std::size_t kAppendedData = 512;
// The engine's copies go here when they are to fail: no such directory.
constexpr char kNoCopyDirectory[] = "/no-such-directory";

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

std::string WithDirectory(std::string text, const std::string& directory) {
  const std::string placeholder = kDirPlaceholder;
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
    text.replace(at, placeholder.size(), directory);
  }
  return text;
}

long long ToMilliseconds(std::chrono::microseconds time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

std::string Quoted(const std::string& text) { return "\"" + kvsim::EscapeBytes(text) + "\""; }

const char* FileName(ImageKind kind) {
  return kind == ImageKind::kApplication ? upgrade::kApplicationImage.fileName
                                         : upgrade::kChemistryImage.fileName;
}

const char* AlterationName(Alteration how) {
  switch (how) {
    case Alteration::kOverwrite:
      return "overwritten in place";
    case Alteration::kTruncate:
      return "cut in a line";
    case Alteration::kAppend:
      return "appended to";
    case Alteration::kRenameOver:
      return "replaced by a rename";
    case Alteration::kDelete:
      return "deleted";
  }
  return "?";
}

const char* ConditionName(upgrade::InstrumentCondition condition) {
  switch (condition) {
    case upgrade::InstrumentCondition::Untouched:
      return "untouched";
    case upgrade::InstrumentCondition::InLoader:
      return "in its loader";
    case upgrade::InstrumentCondition::Unconfirmed:
      return "written but unconfirmed";
    case upgrade::InstrumentCondition::Programmed:
      return "programmed";
  }
  return "?";
}

// Other data at the same addresses: any byte of it the instrument stores
// differs from the image's there.
std::vector<DataBlock> ForeignBlocks(const std::vector<DataBlock>& blocks) {
  std::vector<DataBlock> foreign;
  std::uint32_t stream = kForeignData;
  for (const auto& block : blocks) {
    foreign.push_back({block.address, MadeUpBytes(block.bytes.size(), stream++)});
  }
  return foreign;
}

// A block past every address of the image.
DataBlock BlockPast(const std::vector<DataBlock>& blocks) {
  std::uint32_t end = 0;
  for (const auto& block : blocks) {
    end = std::max(end, block.address + static_cast<std::uint32_t>(block.bytes.size()));
  }
  return {(end + 0x1000) & ~0xFFFu, MadeUpBytes(kAppendedData, kForeignData + 100)};
}

// What the instrument stored for one memory, held against the image data:
// every stored byte must be the image's byte at its address.
struct MemoryComparison {
  std::size_t stored = 0;
  std::size_t expected = 0;
  std::string firstDifference;
};

MemoryComparison Compare(const kvsim::MemoryImage& memory, const std::vector<DataBlock>& blocks) {
  MemoryComparison result;
  for (const auto& block : blocks) result.expected += block.bytes.size();
  result.stored = memory.Size();
  const DataBlock* block = nullptr;
  for (const auto& [first, bytes] : memory.WrittenRuns()) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint32_t address = first + static_cast<std::uint32_t>(i);
      const std::uint8_t byte = bytes[i];
      const auto inside = [address](const DataBlock* candidate) {
        return candidate != nullptr && address >= candidate->address &&
               address - candidate->address < candidate->bytes.size();
      };
      if (!inside(block)) {
        block = nullptr;
        for (const auto& candidate : blocks) {
          if (inside(&candidate)) block = &candidate;
        }
      }
      if (block == nullptr || block->bytes[address - block->address] != byte) {
        char text[96];
        std::snprintf(text, sizeof text, "0x%02X stored at 0x%08X, where the image has %s", byte,
                      address, block == nullptr ? "nothing" : "another byte");
        result.firstDifference = text;
        return result;
      }
    }
  }
  return result;
}

// The progress positions the application phase must show for the file at
// `path`: (0, 100) as it opens the file, then one per line read after the
// header, each the bytes read so far times 100 over the file's size.
std::vector<Progress> ExpectedProgress(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto size = static_cast<std::int64_t>(text.size());
  std::vector<Progress> expected = {{0, 100}};
  std::size_t lineStart = text.find('\n') + 1;  // the header is read on opening
  while (lineStart < text.size()) {
    const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size() - 1) + 1;
    expected.emplace_back(static_cast<int>(static_cast<std::int64_t>(lineEnd) * 100 / size), 100);
    lineStart = lineEnd;
  }
  return expected;
}

// How many of the expected positions the window showed in a row, from the
// moment the phase opened the file.
std::size_t MatchingProgress(const std::vector<Progress>& history,
                             const std::vector<Progress>& expected) {
  // Enough of the beginning to be found only where the phase starts: every
  // position 0 and the first 1.
  const auto firstOne =
      std::find_if(expected.begin(), expected.end(), [](const Progress& p) { return p.first > 0; });
  const auto prefixEnd = firstOne == expected.end() ? expected.end() : std::next(firstOne);
  const auto start = std::search(history.begin(), history.end(), expected.begin(), prefixEnd);
  if (start == history.end()) return 0;
  const auto [shown, wanted] =
      std::mismatch(start, history.end(), expected.begin(), expected.end());
  return static_cast<std::size_t>(wanted - expected.begin());
}

class ActiveScenario {
 public:
  explicit ActiveScenario(const Scenario& scenario)
      : scenario_(scenario), sim_(scenario.sim), started_(Clock::now()) {
    if (scenario.largeImage) {
      images_.Write(ImageKind::kApplication,
                    {{kApplicationAddress, MadeUpBytes(kLargeImageData, 30)}},
                    kLargeImageRecordData);
    }
    if (scenario.imagesPastOneRead) {
      images_.Write(ImageKind::kApplication,
                    {{kApplicationAddress, MadeUpBytes(kPastOneReadData, 40)}});
      images_.Write(ImageKind::kData,
                    {{kDataAddress, MadeUpBytes(kPastOneReadData / 2, 41)},
                     {kDataAddress + 0x80000, MadeUpBytes(kPastOneReadData / 2, 42)}});
    }
    SetUpRig();
  }

  // Advances the scenario by what has happened since the last call; true
  // once it is over.
  bool Step() {
    if (boxOpen_) return false;
    try {
      switch (stage_) {
        case Stage::kStart:
          if (Clock::now() >= startAfter_ && IdleChatterIn()) StartRun();
          break;
        case Stage::kRunning:
          WatchRun();
          break;
        case Stage::kSettling:
          if (Clock::now() >= endedAt_ + kSettleTime) CheckRun();
          break;
        case Stage::kChecking:
          if (fullCheck_.wait_for(0s) == std::future_status::ready) FinishRun();
          break;
        case Stage::kDone:
          break;
      }
    } catch (const std::exception& error) {
      Fail(std::string("stopped by an error: ") + error.what());
      Finish();
    }
    return stage_ == Stage::kDone;
  }

  Outcome TakeOutcome() { return std::move(outcome_); }

 private:
  enum class Stage { kStart, kRunning, kSettling, kChecking, kDone };

  void SetUpRig() {
    if (scenario_.deviceLink) std::filesystem::remove(LinkPath());
    rig_ = std::make_unique<kv::testing::LiveRig>(
        sim_, images_.Path(), scenario_.deviceLink ? LinkPath() : std::string());
    rig_->engine.SetCopyDirectory(scenario_.copiesImpossible ? images_.Path() + kNoCopyDirectory
                                                             : images_.CopyPath());
    notifications_ = 0;
    unfinishedReplies_ = 0;
    lastCount_ = 0;
    // The user reads each message for a while, inside a nested event loop
    // as a modal box runs it: bytes that come meanwhile are handled in the
    // state the message was shown in. The window takes no clicks meanwhile.
    rig_->window.duringMessage = [this] {
      boxOpen_ = true;
      QEventLoop box;
      QTimer::singleShot(kMessageReadingTime, &box, &QEventLoop::quit);
      box.exec();
      boxOpen_ = false;
    };
    // Counts the notifications that left a reply unfinished: the proof that
    // replies did arrive in pieces.
    auto handler = rig_->port.OnTriggerAvail;
    rig_->port.OnTriggerAvail = [this, handler](uint16_t count) {
      ++notifications_;
      lastCount_ = count;
      handler(count);
      const auto& reply = rig_->engine.ReplyText;
      if (!reply.empty() && reply.back() != '\n') ++unfinishedReplies_;
      // At once: the next notification may already move the run on.
      if (stage_ == Stage::kRunning) AlterFilesIfDue();
    };
  }

  const Run& CurrentRun() const { return scenario_.runs[run_]; }

  // The instrument the port's device leads to now.
  kvsim::Instrument& Sim() { return replugged_ ? *replugged_ : rig_->sim; }
  const kvsim::Instrument& Sim() const { return replugged_ ? *replugged_ : rig_->sim; }
  std::string LinkPath() const { return images_.Path() + "/usb-KV7143-if00"; }

  // Before the first Start, an instrument that chatters while idle has sent
  // all of it, and the port has filled its receive buffer with as much as it
  // holds: nobody takes bytes while the window is idle.
  bool IdleChatterIn() {
    const int chatter = scenario_.sim.idleChatter.bytes;
    if (run_ > 0 || chatter <= 0) return true;
    if (Sim().Summary().chatterSent &&
        lastCount_ >= std::min<std::size_t>(static_cast<std::size_t>(chatter), kReceiveBuffer)) {
      return true;
    }
    if (Clock::now() - started_ > scenario_.limit) {
      Fail("the idle chatter never filled the port's buffer (" + std::to_string(lastCount_) +
           " bytes)");
      Finish();
    }
    return false;
  }

  void ChangeLine(LineChange change) {
    switch (change) {
      case LineChange::kNone:
        break;
      case LineChange::kUnplug:
        Sim().Stop();
        deviceHere_ = false;
        break;
      case LineChange::kReplugHeld:
        replugged_ = std::make_unique<kvsim::Instrument>(sim_);
        replugged_->Start();
        std::filesystem::remove(LinkPath());
        std::filesystem::create_symlink(replugged_->SlavePath(), LinkPath());
        deviceLock_ = std::make_unique<kv::test::ForeignLock>(replugged_->SlavePath());
        break;
      case LineChange::kRelease:
        deviceLock_.reset();
        deviceHere_ = true;
        break;
    }
  }

  void Fail(const std::string& text) {
    const std::string where =
        scenario_.runs.size() > 1 ? "run " + std::to_string(run_ + 1) + ": " : "";
    outcome_.failures.push_back(where + text);
  }

  void Note(const std::string& text) {
    outcome_.notes += (outcome_.notes.empty() ? "" : "; ") + text;
  }

  void ChangeFiles(FileChange change) {
    switch (change) {
      case FileChange::kNone:
        break;
      case FileChange::kRemoveApplication:
        images_.Remove(ImageKind::kApplication);
        break;
      case FileChange::kLockApplication:
        images_.Lock(ImageKind::kApplication);
        break;
      case FileChange::kUnlockApplication:
        images_.Unlock(ImageKind::kApplication);
        break;
      case FileChange::kReplaceApplication:
        images_.Write(ImageKind::kApplication,
                      {{kApplicationAddress, MadeUpBytes(kReplacementData, 31)}});
        break;
      case FileChange::kRemoveData:
        images_.Remove(ImageKind::kData);
        break;
      case FileChange::kLockData:
        images_.Lock(ImageKind::kData);
        break;
      case FileChange::kCutData:
        images_.CutInLine(ImageKind::kData, kDataCutAt);
        break;
    }
  }

  // What another program does to the files meanwhile, each at its moment.
  // Called from inside the port's notification too, where nothing may throw.
  void AlterFilesIfDue() noexcept {
    try {
      AlterDueFiles();
    } catch (const std::exception& error) {
      Fail(std::string("changing the files failed: ") + error.what());
    }
  }

  void AlterDueFiles() {
    const auto& during = CurrentRun().during;
    for (std::size_t i = 0; i < during.size(); ++i) {
      const FileAlteration& alteration = during[i];
      if (altered_[i] || rig_->engine.UpgradeState != alteration.when.state ||
          rig_->window.position < alteration.when.progress) {
        continue;
      }
      altered_[i] = true;
      // As another program would: on a thread of its own, so that a large
      // file's rewriting never holds up the run's events.
      alterations_.push_back(std::async(
          std::launch::async, [this, alteration] { Alter(alteration.file, alteration.how); }));
      Note(std::string(FileName(alteration.file)) + " " + AlterationName(alteration.how) +
           " in state " + std::to_string(rig_->engine.UpgradeState) + " at progress " +
           std::to_string(rig_->window.position));
    }
  }

  void Alter(ImageKind file, Alteration how) {
    const std::vector<DataBlock>& data = images_.Data(file);
    switch (how) {
      case Alteration::kOverwrite:
        images_.Overwrite(file, ForeignBlocks(data));
        break;
      case Alteration::kTruncate:
        images_.CutInLine(file, std::filesystem::file_size(images_.FilePath(file)) * 3 / 4);
        break;
      case Alteration::kAppend:
        images_.Append(file, BlockPast(data));
        break;
      case Alteration::kRenameOver:
        images_.RenameOver(file, ForeignBlocks(data));
        break;
      case Alteration::kDelete:
        images_.Remove(file);
        break;
    }
  }

  void StartRun() {
    ChangeFiles(CurrentRun().before);
    ChangeLine(CurrentRun().line);
    messagesBefore_ = rig_->window.messages.size();
    beepsBefore_ = rig_->window.beeps;
    verdictsBefore_ = Sim().Summary().verdicts.size();
    transcriptBefore_ = Sim().Transcript().size();
    framesBefore_ = Sim().Summary().app.frames + Sim().Summary().data.frames;
    cancelDue_.reset();
    stateAtCancel_.reset();
    lockTried_ = false;
    altered_.assign(CurrentRun().during.size(), false);
    runStart_ = Clock::now();
    rig_->engine.ProgramButtonClick();
    stage_ = Stage::kRunning;
    // While the port holds the device, a program that locks it stays out.
    if (deviceHere_ && kv::test::ForeignLock::Possible(Sim().SlavePath())) {
      Fail("another program could lock the device while the port held it");
    }
  }

  void WatchRun() {
    auto& engine = rig_->engine;
    const auto now = Clock::now();
    if (const auto& cancel = CurrentRun().cancel; cancel && !stateAtCancel_) {
      if (!cancelDue_ && engine.UpgradeState == cancel->state &&
          (!cancel->verdictWait || rig_->window.status == upgrade::kVerifyingStatus) &&
          rig_->window.position >= cancel->progress) {
        cancelDue_ = now + cancel->delay;
      }
      if (cancelDue_ && now >= *cancelDue_ && engine.UpgradeState != upgrade::usIdle) {
        stateAtCancel_ = engine.UpgradeState;
        cancelProgress_ = rig_->window.position;
        engine.ProgramButtonClick();  // the caption reads kCancelCaption
      }
    }
    AlterFilesIfDue();
    // The phase sends the run's copy: the user's file is free meanwhile.
    if (scenario_.largeImage && !lockTried_ && engine.UpgradeState == upgrade::usProgramApp &&
        engine.Reader().HexFile.IsOpen()) {
      lockTried_ = true;
      if (!images_.CanLock(ImageKind::kApplication)) {
        Fail(std::string("another holder could not lock ") + upgrade::kApplicationImage.fileName +
             " while its copy was being sent");
      }
    }
    if (engine.UpgradeState == upgrade::usIdle) {
      endedAt_ = now;
      runLength_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - runStart_);
      stage_ = Stage::kSettling;
    } else if (now - runStart_ > scenario_.limit) {
      Fail("still in state " + std::to_string(engine.UpgradeState) + " after " +
           std::to_string(scenario_.limit.count()) + " s");
      Note("the instrument's last events:\n" + TranscriptTail());
      Finish();
    }
  }

  // Waits for the changes made to the files during the run.
  void FinishAlterations() {
    for (auto& alteration : alterations_) {
      try {
        alteration.get();
      } catch (const std::exception& error) {
        Fail(std::string("changing the files failed: ") + error.what());
      }
    }
    alterations_.clear();
  }

  void CheckRun() {
    FinishAlterations();
    const Ending& ending = CurrentRun().ending;
    const bool success = ending.kind == Ending::Kind::kSuccess;
    CheckWindow(ending);
    CheckMessages(ending);
    CheckCondition(ending);
    CheckFileClosed();
    CheckInstrument();
    CheckReceived();
    for (std::size_t i = 0; i < altered_.size(); ++i) {
      if (altered_[i]) continue;
      const FileAlteration& alteration = CurrentRun().during[i];
      Fail(std::string(FileName(alteration.file)) + " was never " + AlterationName(alteration.how) +
           ": the run never was in state " + std::to_string(alteration.when.state) +
           " at progress " + std::to_string(alteration.when.progress) + " or beyond");
    }
    if (runLength_ < CurrentRun().lastsAtLeast) {
      Fail("the run ended after " + std::to_string(runLength_.count()) + " ms, sooner than " +
           std::to_string(CurrentRun().lastsAtLeast.count()) + " ms");
    }
    if (CurrentRun().lastsAtLeast.count() > 0) {
      Note("the run ended after " + std::to_string(runLength_.count()) + " ms");
    }
    if (const auto& cancel = CurrentRun().cancel) {
      if (!stateAtCancel_) {
        Fail("the run ended before its Cancel moment");
      } else {
        if (*stateAtCancel_ != cancel->state) {
          Fail("Cancel was meant for state " + std::to_string(cancel->state) + " but came in " +
               std::to_string(*stateAtCancel_));
        }
        Note("Cancel in state " + std::to_string(*stateAtCancel_) + " at progress " +
             std::to_string(cancelProgress_));
      }
    }
    if (scenario_.expectSplitReplies) {
      Note(std::to_string(unfinishedReplies_) + " of " + std::to_string(notifications_) +
           " notifications left a reply unfinished");
    }
    StartFullCheck(success);
    stage_ = Stage::kChecking;
  }

  void CheckWindow(const Ending& ending) {
    const auto& window = rig_->window;
    const bool success = ending.kind == Ending::Kind::kSuccess;
    if (rig_->engine.UpgradeState != upgrade::usIdle) Fail("the engine is not idle");
    if (window.caption != upgrade::kStartCaption || !window.buttonEnabled) {
      Fail("the button reads " + Quoted(window.caption) +
           (window.buttonEnabled ? "" : " and is disabled"));
    }
    if (!window.portSelectionEnabled) Fail("the port list stays disabled");
    if (!window.programPage) Fail("the Program page is not shown");
    if (window.position != 0) Fail("the progress bar stays at " + std::to_string(window.position));
    const char* status = success ? upgrade::kSuccessStatus : upgrade::kIdleStatus;
    if (window.status != status) Fail("the status reads " + Quoted(window.status));
    const int beeps = window.beeps - beepsBefore_;
    if (beeps != (success ? 1 : 0)) Fail(std::to_string(beeps) + " beeps");
  }

  void CheckMessages(const Ending& ending) {
    const auto& messages = rig_->window.messages;
    std::vector<std::string> shown;
    for (auto it = messages.begin() + static_cast<long>(messagesBefore_); it != messages.end();
         ++it) {
      shown.push_back(Quoted(it->text) + " in state " + std::to_string(it->stateWhenShown));
    }
    if (ending.kind != Ending::Kind::kMessage) {
      if (!shown.empty()) Fail("messages shown: " + Join(shown, ", "));
      return;
    }
    const std::string expected = WithDirectory(ending.message, images_.Path());
    const std::string detail = WithDirectory(ending.detail, images_.Path());
    const auto right = [&](const fakes::ShownMessage& message) {
      return message.text == expected && message.icon == upgrade::MessageIcon::Warning &&
             (ending.state < 0 || message.stateWhenShown == ending.state) &&
             message.detail.find(detail) != std::string::npos;
    };
    if (shown.size() != 1 || !right(messages.back())) {
      Fail("expected the message " + Quoted(expected) +
           (ending.state >= 0 ? " in state " + std::to_string(ending.state) : "") +
           (detail.empty() ? "" : " saying " + Quoted(detail)) +
           ", shown: " + (shown.empty() ? "none" : Join(shown, ", ")) +
           (messages.size() > messagesBefore_ ? " with " + Quoted(messages.back().detail) : ""));
    }
  }

  void CheckCondition(const Ending& ending) {
    const auto expected = ending.kind == Ending::Kind::kSuccess
                              ? std::optional(upgrade::InstrumentCondition::Programmed)
                              : ending.condition;
    const auto condition = rig_->engine.Condition();
    if (expected && condition != *expected) {
      Fail(std::string("the engine says the instrument is left ") + ConditionName(condition) +
           ", not " + ConditionName(*expected));
    }
  }

  // The instrument's own record of this run against what the row expects.
  void CheckReceived() {
    const auto& received = CurrentRun().received;
    if (!received) return;
    std::vector<std::string> commands;
    const auto transcript = Sim().Transcript();
    for (auto it = transcript.begin() + static_cast<long>(transcriptBefore_);
         it != transcript.end(); ++it) {
      if (it->kind == kvsim::EntryKind::kCommand) commands.push_back(it->text);
    }
    std::vector<std::string> expected;
    for (const auto& command : received->commands) expected.push_back(kvsim::QuoteBytes(command));
    if (commands != expected) {
      Fail("the instrument received the commands " + Join(commands, " ") + ", not " +
           Join(expected, " "));
    }
    const auto summary = Sim().Summary();
    const int frames = summary.app.frames + summary.data.frames - framesBefore_;
    if (frames != received->frames) {
      Fail("the instrument received " + std::to_string(frames) + " frames, not " +
           std::to_string(received->frames));
    }
  }

  void CheckFileClosed() {
    if (rig_->engine.Reader().HexFile.IsOpen()) Fail("the reader still holds an image file");
    if (const int handles = images_.OpenHandles(); handles > 0) {
      Fail(std::to_string(handles) + " descriptors still open on the image files");
    }
  }

  void CheckInstrument() {
    const auto summary = Sim().Summary();
    if (summary.violations > 0) {
      Fail(std::to_string(summary.violations) +
           " breaches of the dialogue on the instrument's side");
    }
    const auto& sim = scenario_.sim;
    if (run_ == 0 && sim.silentAt && !summary.silent) Fail("the instrument never fell silent");
    if (run_ == 0 && sim.closeAt && !summary.linkClosed) Fail("the line never vanished");
    if (run_ == 0 && sim.noise) {
      const auto transcript = Sim().Transcript();
      if (std::none_of(transcript.begin(), transcript.end(), [](const auto& entry) {
            return entry.kind == kvsim::EntryKind::kFault && entry.text.rfind("noise", 0) == 0;
          })) {
        Fail("the noise was never sent");
      }
    }
  }

  // The instrument's memories, and the progress of a large image, are held
  // against the image data on a thread of their own: for the large image
  // this takes seconds, and the other scenarios' timers must not wait.
  void StartFullCheck(bool success) {
    const auto summary = Sim().Summary();
    const bool verified = summary.verdicts.size() > verdictsBefore_ &&
                          summary.verdicts.back() + "\r\n" == upgrade::kChecksumOkReply;
    struct Memory {
      Phase phase;
      const char* name;
      std::vector<DataBlock> data;
      bool complete;
    };
    std::vector<Memory> memories = {
        {Phase::kApplication, "application", images_.Data(ImageKind::kApplication),
         success || verified},
        {Phase::kData, "chemistry data", images_.Data(ImageKind::kData), success}};
    std::vector<Progress> history;
    std::string imagePath;
    const bool whole = success;
    if (scenario_.largeImage) {
      history = rig_->window.progressHistory;
      imagePath = images_.FilePath(ImageKind::kApplication);
    }
    const int cancelProgress = cancelProgress_;
    fullCheck_ = std::async(std::launch::async, [sim = &Sim(), memories = std::move(memories),
                                                 history = std::move(history), imagePath, whole,
                                                 cancelProgress] {
      std::vector<std::string> problems;
      for (const auto& memory : memories) {
        const auto compared = Compare(sim->Memory(memory.phase), memory.data);
        if (!compared.firstDifference.empty()) {
          problems.push_back("corrupted " + std::string(memory.name) + ": " +
                             compared.firstDifference);
        } else if (memory.complete && compared.stored != compared.expected) {
          problems.push_back(std::string(memory.name) + " programmed with " +
                             std::to_string(compared.stored) + " of " +
                             std::to_string(compared.expected) + " bytes");
        }
      }
      if (!imagePath.empty()) {
        const auto expected = ExpectedProgress(imagePath);
        const std::size_t matching = MatchingProgress(history, expected);
        // Cut short, the phase shows every position up to the Cancel.
        const auto needed =
            whole ? expected.size()
                  : static_cast<std::size_t>(
                        std::find_if(expected.begin(), expected.end(),
                                     [&](const Progress& p) { return p.first >= cancelProgress; }) -
                        expected.begin());
        if (matching < needed) {
          problems.push_back("the progress bar followed the file's lines for " +
                             std::to_string(matching) + " of " + std::to_string(needed) +
                             " positions");
        }
      }
      return problems;
    });
  }

  void FinishRun() {
    for (const auto& problem : fullCheck_.get()) Fail(problem);
    if (!outcome_.failures.empty()) {
      Note("the instrument's last events:\n" + TranscriptTail());
      Finish();
      return;
    }
    if (scenario_.expectSplitReplies && unfinishedReplies_ == 0 &&
        run_ + 1 == scenario_.runs.size()) {
      if (++splitAttempts_ < kSplitAttempts) {
        AgainWithWiderGaps();
        return;
      }
      Fail("no reply reached the engine in pieces, the last time " +
           std::to_string(ToMilliseconds(sim_.fragmentation.gap)) + " ms apart");
      Finish();
      return;
    }
    if (++run_ < scenario_.runs.size()) {
      startAfter_ = Clock::now() + CurrentRun().pause;
      stage_ = Stage::kStart;
    } else {
      Finish();
    }
  }

  // A busy event loop (another scenario's large transfer beside this one, or
  // a loaded machine) can read a reply's pieces together, so that none
  // reached the engine apart: the scenario then starts afresh with its pieces
  // twice as far apart, until the loop keeps up.
  void AgainWithWiderGaps() {
    sim_.fragmentation.gap *= 2;
    Note("every reply reached the engine whole; again with pieces " +
         std::to_string(ToMilliseconds(sim_.fragmentation.gap)) + " ms apart");
    rig_.reset();
    SetUpRig();
    run_ = 0;
    startAfter_ = Clock::now();
    stage_ = Stage::kStart;
  }

  std::string TranscriptTail() const {
    auto transcript = Sim().Transcript();
    if (transcript.size() > kTranscriptTail) {
      transcript.erase(transcript.begin(), transcript.end() - kTranscriptTail);
    }
    return kvsim::FormatTranscript(transcript);
  }

  void Finish() {
    FinishAlterations();
    if (fullCheck_.valid()) fullCheck_.wait();
    outcome_.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    rig_.reset();
    replugged_.reset();
    deviceLock_.reset();
    stage_ = Stage::kDone;
  }

  const Scenario& scenario_;
  kvsim::SimOptions sim_;  // the scenario's instrument, its gaps widened by each new attempt
  int splitAttempts_ = 0;
  const Clock::time_point started_;
  ImageDir images_;
  std::unique_ptr<kv::testing::LiveRig> rig_;
  Stage stage_ = Stage::kStart;
  std::size_t run_ = 0;
  Outcome outcome_;

  // The current run.
  Clock::time_point startAfter_;
  Clock::time_point runStart_;
  Clock::time_point endedAt_;
  std::size_t messagesBefore_ = 0;
  int beepsBefore_ = 0;
  std::size_t verdictsBefore_ = 0;
  std::optional<Clock::time_point> cancelDue_;
  std::optional<std::int32_t> stateAtCancel_;
  int cancelProgress_ = 0;
  bool lockTried_ = false;
  std::vector<bool> altered_;                   // by the run's FileAlteration
  std::vector<std::future<void>> alterations_;  // under way on threads of their own
  std::size_t transcriptBefore_ = 0;
  int framesBefore_ = 0;
  std::chrono::milliseconds runLength_{0};
  std::future<std::vector<std::string>> fullCheck_;

  // The instrument plugged in after the first one was pulled, and the lock
  // another program holds on its device.
  std::unique_ptr<kvsim::Instrument> replugged_;
  std::unique_ptr<kv::test::ForeignLock> deviceLock_;
  bool deviceHere_ = true;  // the port's device is there, for the port alone
  std::size_t lastCount_ = 0;

  bool boxOpen_ = false;  // a message of this scenario is being read
  int notifications_ = 0;
  int unfinishedReplies_ = 0;
};

}  // namespace

std::map<std::string, Outcome> RunScenarios(const std::vector<const Scenario*>& scenarios,
                                            std::size_t parallel) {
  std::map<std::string, Outcome> outcomes;
  std::deque<const Scenario*> waiting(scenarios.begin(), scenarios.end());
  std::vector<std::pair<const Scenario*, std::unique_ptr<ActiveScenario>>> active;
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(kTick);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    while (active.size() < std::max<std::size_t>(parallel, 1) && !waiting.empty()) {
      const Scenario* scenario = waiting.front();
      waiting.pop_front();
      try {
        active.emplace_back(scenario, std::make_unique<ActiveScenario>(*scenario));
      } catch (const std::exception& error) {
        outcomes[scenario->name].failures.push_back(std::string("could not be set up: ") +
                                                    error.what());
      }
    }
    for (auto it = active.begin(); it != active.end();) {
      if (!it->second->Step()) {
        ++it;
        continue;
      }
      const std::string& name = it->first->name;
      auto& outcome = outcomes[name] = it->second->TakeOutcome();
      std::cout << "[ fault    ] " << name << ": "
                << (outcome.failures.empty() ? "passed" : "FAILED") << " (" << outcome.took.count()
                << " ms)" << (outcome.notes.empty() ? "" : "; " + outcome.notes) << std::endl;
      it = active.erase(it);
    }
    if (active.empty() && waiting.empty()) loop.quit();
  });
  tick.start();
  loop.exec();
  return outcomes;
}

}  // namespace kv::faults
