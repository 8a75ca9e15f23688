// Preloaded into a sender and the simulated instrument by
// bench/cycle_split.sh: notes when each read, write and poll on any
// descriptor begins and ends (CLOCK_MONOTONIC, so the processes' notes can be
// laid side by side), and writes them to $CYCLE_SPLIT_DIR/COMM.PID.
// Nothing else is changed: every call goes on to the C library as it was.
// Costs two clock readings per call; a process with fewer than 1,000 notes
// writes none.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  long long begin, end;
  int fd;
  char kind;  // r, w, p
  int result;
} Note;

enum { kMostNotes = 2000000, kWriteEvery = 100000 };
static Note notes[kMostNotes];
static int count;

static long long Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void WriteNotes(void) {
  const char* dir = getenv("CYCLE_SPLIT_DIR");
  if (!dir || count < 1000) return;
  char comm[64] = "";
  FILE* in = fopen("/proc/self/comm", "r");
  if (in) {
    if (fgets(comm, sizeof comm, in)) comm[strcspn(comm, "\n")] = 0;
    fclose(in);
  }
  char path[512];
  snprintf(path, sizeof path, "%s/%s.%d", dir, comm, (int)getpid());
  FILE* out = fopen(path, "w");
  if (!out) return;
  for (int i = 0; i < count; i++) {
    fprintf(out, "%c %lld %lld %d %d\n", notes[i].kind, notes[i].begin, notes[i].end, notes[i].fd,
            notes[i].result);
  }
  fclose(out);
}

// Written again every so often: a process may end with _exit.
static void Add(char kind, long long begin, long long end, int fd, int result) {
  if (count >= kMostNotes) return;
  notes[count++] = (Note){begin, end, fd, kind, result};
  if (count % kWriteEvery == 0) WriteNotes();
}

__attribute__((destructor)) static void AtExit(void) { WriteNotes(); }

ssize_t read(int fd, void* buffer, size_t size) {
  static ssize_t (*next)(int, void*, size_t);
  if (!next) next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const long long begin = Now();
  const ssize_t got = next(fd, buffer, size);
  if (got > 0) Add('r', begin, Now(), fd, (int)got);
  return got;
}

ssize_t write(int fd, const void* bytes, size_t size) {
  static ssize_t (*next)(int, const void*, size_t);
  if (!next) next = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  const long long begin = Now();
  const ssize_t put = next(fd, bytes, size);
  if (put > 0) Add('w', begin, Now(), fd, (int)put);
  return put;
}

// Noted with the first descriptor it found readable.
int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  static int (*next)(struct pollfd*, nfds_t, int);
  if (!next) next = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  const long long begin = Now();
  const int ready = next(fds, nfds, timeout);
  const long long end = Now();
  for (nfds_t i = 0; ready > 0 && i < nfds; i++) {
    if (fds[i].revents & POLLIN) {
      Add('p', begin, end, fds[i].fd, ready);
      break;
    }
  }
  return ready;
}
