/*
 * Carries the engine's calls to the real port, timer and window and writes what passes into the
 * trace. Port calls are forwarded first and traced afterwards, so a line stands for something that
 * happened; window calls are traced first and then forwarded. The trace pointer is looked at anew
 * in each call, so tracing can start or stop between calls.
 */
#include "traced_links.h"

#include <exception>

#include "decimal_text.h"

namespace kv::app {

// A refusal is noted and thrown on unchanged, so the engine sees the same failure with or without
// a trace, and refused text is not recorded as sent.
void TracedPort::PutString(const Text& text) {
  try {
    port_.PutString(text);
  } catch (const std::exception& error) {
    if (trace_) trace_->Note("port", std::string("refused to send: ") + error.what());
    throw;
  }
  if (trace_) trace_->Sent(text, false);
}

void TracedPort::PutChar(std::uint8_t byte) {
  try {
    port_.PutChar(byte);
  } catch (const std::exception& error) {
    if (trace_) trace_->Note("port", std::string("refused to send: ") + error.what());
    throw;
  }
  // The explicit length of 1 lets a zero byte be recorded like another.
  if (trace_) trace_->Sent(std::string_view(reinterpret_cast<const char*>(&byte), 1), true);
}

void TracedPort::PutBytes(std::span<const std::uint8_t> bytes) {
  // A trace shows each byte queued, those before a refusal too.
  if (trace_) {
    // The base class's version runs on this object, so the virtual calls it makes come back
    // through the traced overrides rather than going straight to port_.
    InstrumentPort::PutBytes(bytes);
    return;
  }
  port_.PutBytes(bytes);
}

std::uint8_t TracedPort::GetChar() {
  const std::uint8_t byte = port_.GetChar();
  if (trace_) trace_->Received(byte);
  return byte;
}

std::size_t TracedPort::GetBytes(std::span<std::uint8_t> into) {
  const std::size_t taken = port_.GetBytes(into);
  if (trace_) {
    // Only the filled part is traced: 3 bytes taken into a buffer of 16 give three records.
    for (const std::uint8_t byte : into.first(taken)) trace_->Received(byte);
  }
  return taken;
}

void TracedPort::FlushOutBuffer() {
  port_.FlushOutBuffer();
  if (trace_) trace_->Note("port", "output not yet sent discarded");
}

void TracedPort::FlushInBuffer() {
  port_.FlushInBuffer();
  if (trace_) trace_->Note("port", "input not yet taken discarded");
}

void TracedTimer::SetInterval(int milliseconds) {
  timer_.SetInterval(milliseconds);
  // Repeated settings stay quiet: 500, 500, 2000 on a fresh timer give two notes, one for 500 and
  // one for 2000.
  if (trace_ && milliseconds != interval_) {
    trace_->Note("wait", "replies may take up to " + std::to_string(milliseconds) + " ms");
  }
  interval_ = milliseconds;
}

void TracedWindow::SetStatusText(const Text& text) {
  if (trace_) trace_->Note("status", text);
  window_.SetStatusText(text);
}

void TracedWindow::SetIdleStatus(const Text& text) {
  if (trace_) trace_->Note("status", text);
  window_.SetIdleStatus(text);
}

void TracedWindow::ShowMessage(const upgrade::EndingMessage& message) {
  if (trace_) {
    trace_->Note(message.icon == upgrade::MessageIcon::Error ? "error" : "warning",
                 message.detail.empty() ? message.text : message.text + " | " + message.detail);
    // The event is ended before the window gets the message, because a message box can hold this
    // call until the user answers.
    trace_->EndOfEvent();
  }
  window_.ShowMessage(message);
}

void TracedWindow::Beep() {
  if (trace_) trace_->Note("event", "beep");
  window_.Beep();
}

}  // namespace kv::app

namespace kv::app {

// Builds one line. A loader reports no version or chemistry set, so these are left out; two due
// files a and b end it with "; due: a b", and none with "; due: nothing".
void TracedWindow::InstrumentIdentified(const upgrade::InstrumentReport& report) {
  if (trace_) {
    std::string text = report.inLoader ? "in its loader" : "\"" + report.identification + "\"";
    if (!report.inLoader) {
      text += ", software " + upgrade::VersionText(report.appVersion) + ", chemistry set " +
              std::to_string(report.chemSet);
    }
    text += "; due:";
    for (const upgrade::ImageProgramming* image : report.due)
      text += std::string(" ") + image->fileName;
    if (report.due.empty()) text += " nothing";
    trace_->Note("identity", text);
  }
  window_.InstrumentIdentified(report);
}

// The bytes this run checks and sends, named by their digest.
void TracedWindow::ImagesCopied(const std::vector<upgrade::ImageCopyReport>& images) {
  if (trace_) {
    for (const upgrade::ImageCopyReport& image : images) {
      trace_->Note("image", image.copied ? image.path + ": " + std::to_string(image.size) +
                                               " bytes, sha256 " + image.sha256
                                         : image.path + ": not readable: " + image.problem);
    }
  }
  window_.ImagesCopied(images);
}

void TracedWindow::RunEnded(const upgrade::RunOutcome& outcome) noexcept {
  if (trace_) {
    trace_->Note("event", "run ended: " + std::string(upgrade::RunEndingText(outcome.ending)));
  }
  window_.RunEnded(outcome);
}

}  // namespace kv::app
