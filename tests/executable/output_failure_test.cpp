// Output that does not arrive. What --check, --list-ports, --help and
// --version print is their result: when it cannot be written (a full disk, a
// size limit, a reader gone, no stdout at all) the command fails with exit
// code 1 and says so on stderr. A run's output only tells of the run, which
// goes on and keeps its own exit code; a reader that goes away is no news,
// anything else a warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QStringList>

#include <functional>
#include <string>

#include "kvsim/instrument.h"
#include "run_words.h"
#include "sample_images.h"
#include "sample_memory.h"
#include "utility_process.h"

namespace {

using namespace std::chrono_literals;
using kv::testing::Contains;
using kv::testing::RunArguments;
using kv::testing::RunUtility;
using kv::testing::SampleImageCopy;
using kv::testing::Scratch;
using kv::testing::UtilityResult;
using kv::testing::UtilityStart;

struct Output {
  const char* name;
  std::function<void()> inChild;  // makes stdout what the row says
  const char* reason;             // the system's words for its failure
  bool readerGone;
};

// Every write to stdout fails: each stream as the system reports it.
const Output kOutputs[] = {
    {"/dev/full",
     [] {
       const int fd = ::open("/dev/full", O_WRONLY);
       ::dup2(fd, STDOUT_FILENO);
     },
     "No space left on device", false},
    // The limit leaves room for a lock file and the copies of the image
    // files; stdout stands at it already.
    {"a file at its size limit",
     [] {
       constexpr rlim_t kLimit = 64 * 1024;
       char path[] = "/tmp/kv7143-output-XXXXXX";
       const int fd = ::mkstemp(path);
       ::unlink(path);
       ::lseek(fd, kLimit, SEEK_SET);
       ::dup2(fd, STDOUT_FILENO);
       const rlimit limit{kLimit, kLimit};
       ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     "File too large", false},
    {"a pipe whose reader has gone",
     [] {
       int ends[2];
       if (::pipe(ends) != 0) ::_exit(99);
       ::close(ends[0]);
       ::dup2(ends[1], STDOUT_FILENO);
     },
     "Broken pipe", true},
    {"no stdout at all", [] { ::close(STDOUT_FILENO); }, "Bad file descriptor", false},
};

TEST(CommandOutput, AResultThatCannotBeWrittenIsAFailure) {
  SampleImageCopy images;
  const QString directory = QString::fromStdString(images.Path());
  const QStringList commands[] = {
      {"--check", "--images", directory, "--json"},
      {"--check", "--images", directory},
      {"--list-ports", "--json"},
      {"--list-ports"},
      {"--help"},
      {"--version"},
  };
  for (const Output& output : kOutputs) {
    for (const QStringList& words : commands) {
      SCOPED_TRACE(words.join(' ').toStdString() + " to " + output.name);
      UtilityStart start;
      start.inChild = output.inChild;
      const UtilityResult result = RunUtility(words, {"/dev/null"}, 20s, start);
      ASSERT_TRUE(result.finished);
      EXPECT_FALSE(result.crashed) << result.err;
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_EQ(result.err, std::string("error: cannot write to stdout: ") + output.reason + "\n");
    }
  }
}

TEST(CommandOutput, ARunGoesOnWithoutItsOutputAndKeepsItsExitCode) {
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.name);
    SampleImageCopy images;
    Scratch temporary;
    kvsim::Instrument sim;
    sim.Start();
    UtilityStart start;
    start.inChild = output.inChild;
    start.environment = {{"TMPDIR", QString::fromStdString(temporary.Path())}};
    const UtilityResult result =
        RunUtility(RunArguments(images.Path()), {sim.SlavePath()}, 60s, start);
    ASSERT_TRUE(result.finished);
    EXPECT_FALSE(result.crashed) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    kv::testing::ExpectSampleImagesStored(sim);
    if (output.readerGone) {
      EXPECT_FALSE(Contains(result.err, "stdout")) << result.err;
    } else {
      EXPECT_EQ(result.err, std::string("warning: cannot write to stdout: ") + output.reason +
                                "; the run goes on\n");
    }
  }
}

}  // namespace
