#include "console_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "parent_console.h"

namespace kv::app {
namespace {

// A progress update waits behind no more than this; a console that far
// behind shows the next one instead.
constexpr std::size_t kPassingBacklog = 256;
// Status lines and messages are a few kilobytes per run; past this the
// console is not being read at all, and what comes is dropped.
constexpr std::size_t kLastingBacklog = 1 << 20;

}  // namespace

ConsoleWriter::ConsoleWriter(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), thread_([this] { Run(); }) {}

ConsoleWriter::~ConsoleWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ConsoleWriter::Write(std::FILE* stream, std::string text, Kind kind) {
  {
    std::lock_guard lock(mutex_);
    if (stream == out_ ? outFailed_ : errFailed_) return;
    const std::size_t limit = kind == Kind::Passing ? kPassingBacklog : kLastingBacklog;
    if (queuedBytes_ + text.size() > limit) return;
    queuedBytes_ += text.size();
    queue_.push_back({stream, std::move(text)});
  }
  wake_.notify_one();
}

void ConsoleWriter::Finish() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

bool ConsoleWriter::Failed(std::FILE* stream) const {
  std::lock_guard lock(mutex_);
  return stream == out_ ? outFailed_ : errFailed_;
}

void ConsoleWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= entry.text.size();
    writing_ = true;
    lock.unlock();
    // The only place that may wait for the console.
    errno = 0;
    const bool written =
        std::fwrite(entry.text.data(), 1, entry.text.size(), entry.stream) == entry.text.size() &&
        std::fflush(entry.stream) == 0;
    const int error = errno;
    if (!written && entry.stream == out_ && !outFailed_ && !ReaderGone(error, IsTerminal(out_))) {
      const std::string warning = "warning: " + CannotWriteStdout(error) + "; the run goes on\n";
      std::fputs(warning.c_str(), err_);
      std::fflush(err_);
    }
    lock.lock();
    writing_ = false;
    if (!written) (entry.stream == out_ ? outFailed_ : errFailed_) = true;
    if (queue_.empty()) idle_.notify_all();
  }
}

bool ReaderGone(int error, bool terminal) { return error == EPIPE || (error == EIO && terminal); }

std::string CannotWriteStdout(int error) {
  std::string text = "cannot write to stdout";
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}

OutputEnd CloseOutput(std::FILE* stream) {
  const bool terminal = IsTerminal(stream);
  OutputEnd end;
  end.failedBefore = std::ferror(stream) != 0;
  errno = 0;
  if (std::fflush(stream) != 0 || (!end.failedBefore && std::ferror(stream) != 0)) {
    end.failedNow = true;
    end.error = errno;
  }
  errno = 0;
  if (std::fclose(stream) != 0) {
    end.failedNow = true;
    if (end.error == 0) end.error = errno;
  }
  end.readerGone = end.failedNow && ReaderGone(end.error, terminal);
  return end;
}

}  // namespace kv::app
