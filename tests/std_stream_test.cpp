/*
 * Runs StdStream over real pipes and over a scripted write call, and checks which bytes reach the
 * descriptor, which stay pending and which failure the caller sees. The pipe tests look at the
 * output by draining a read end that does not block. The scripted tests place partial writes and
 * errno values at exact points, then flush again, so that the total sent shows whether a byte was
 * lost or doubled. The reading tests go the other way: bytes put into a pipe come back through
 * available and consume.
 */
#include "std_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failure.hpp"
#include "system_calls.hpp"

namespace Cinqlet {
namespace {

// Data sizes derive from this constant, so the exact-fill and one-byte-over cases follow the
// buffer if its size changes.
constexpr std::size_t SIZE = StdStream::STREAM_BUFFER_SIZE;

// A pipe whose read end never blocks, so a test can see what has reached it so far.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    // The ASSERT macros return from the enclosing function, which a constructor does not allow, so
    // a failed pipe2 is recorded with EXPECT.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_end_ = fds[0];
    write_end_ = fds[1];
    // The two ends have separate status flags, so the write end still blocks after this.
    fcntl(read_end_, F_SETFL, O_NONBLOCK);
    // Tests often write and then drain on the same thread. With a blocking write end, a write
    // larger than the free room would wait forever, hence the 1 MiB.
    fcntl(write_end_, F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    close_read_end();
    close_write_end();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return read_end_; }
  int write_end() const { return write_end_; }
  // Resetting to -1 keeps the destructor from closing the number a second time, when it may
  // already belong to another descriptor.
  void close_read_end() {
    if (read_end_ >= 0) close(read_end_);
    read_end_ = -1;
  }
  void close_write_end() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
  }

  // Stops at an empty pipe (read gives -1) as well as at the end of input (read gives 0), and both
  // look the same to the caller. On a blocking read end it would hang while the write end is open.
  std::string drain() {
    std::string out;
    char buffer[65536];
    ssize_t count;
    while ((count = read(read_end_, buffer, sizeof buffer)) > 0) out.append(buffer, count);
    return out;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

TEST(StdStreamWrite, OnAPipeWritesOutUpToTheLastLineFeed) {
  Pipe pipe;
  StdStream stream(pipe.write_end(), false);
  stream.write("1. ");
  EXPECT_EQ(pipe.drain(), "");  // a prompt waits in the buffer
  // The last line feed follows "de", so the waiting "1. " goes out ahead of "abc\nde\n" and "f"
  // stays behind.
  stream.write("abc\nde\nf");
  EXPECT_EQ(pipe.drain(), "1. abc\nde\n");
  stream.write("\n");
  EXPECT_EQ(pipe.drain(), "f\n");
  stream.write("gh");
  stream.flush();
  EXPECT_EQ(pipe.drain(), "gh");
  stream.flush();
  EXPECT_EQ(pipe.drain(), "");
}

TEST(StdStreamWrite, WritesOutWhenTheBufferMustMakeRoom) {
  Pipe pipe;
  StdStream stream(pipe.write_end(), false);
  const std::string first(SIZE - 10, 'a');
  stream.write(first);
  // SIZE - 10 plus 10 bytes is a full buffer but not an overflow, so nothing may go out yet.
  stream.write(std::string(10, 'b'));  // fills the buffer exactly
  EXPECT_EQ(pipe.drain(), "");
  // One byte more no longer fits: the SIZE pending bytes leave and "c" alone takes their place.
  stream.write("c");
  EXPECT_EQ(pipe.drain(), first + std::string(10, 'b'));
  EXPECT_EQ(stream.pending(), 1u);

  const std::string large(SIZE, 'd');  // too large for any buffer: out at once, after "c"
  stream.write(large);
  EXPECT_EQ(pipe.drain(), "c" + large);
  EXPECT_EQ(stream.pending(), 0u);
}

TEST(StdStreamWrite, UnbufferedWritesAtOnce) {
  Pipe pipe;
  StdStream stream(pipe.write_end(), true);
  stream.write("1. ");
  EXPECT_EQ(pipe.drain(), "1. ");
}

TEST(StdStreamWrite, WaitsForAFullNonBlockingDescriptor) {
  Pipe pipe;
  // 200000 bytes are about 49 times what this pipe holds, so the write cannot go out in one piece.
  fcntl(pipe.write_end(), F_SETPIPE_SZ, 4096);
  fcntl(pipe.write_end(), F_SETFL, O_NONBLOCK);
  StdStream stream(pipe.write_end(), true);
  const std::string bytes(200000, 'x');
  std::string received;
  // The write below returns once every byte is taken, so the draining needs its own thread. Until
  // the join, `received` belongs to that thread alone and needs no lock.
  std::thread reader([&] {
    while (received.size() < bytes.size()) {
      received += pipe.drain();
      usleep(1000);
    }
  });
  stream.write(bytes);
  reader.join();
  EXPECT_EQ(received, bytes);
}

// Catches Failure alone; an exception of another type passes through and fails the test in
// GoogleTest itself.
void expect_failure(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no failure, wanted " << message;
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::IoError);
    EXPECT_EQ(failure.message(), message);
  }
}

TEST(StdStreamWrite, FailsOnAClosedPipeAndAReadOnlyDescriptor) {
  // By default a write to a pipe without a reader kills the process by signal; ignored, it returns
  // EPIPE. The setting is process-wide and outlasts this test.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.close_read_end();
  StdStream broken(pipe.write_end(), false);
  expect_failure([&] { broken.write("line\n"); }, "Error writing file: Broken pipe");

  Pipe other;
  StdStream read_only(other.read_end(), true);
  expect_failure([&] { read_only.write("x"); }, "File not open for writing");
}

// One write call of a scripted descriptor: it takes up to `take` bytes, or fails with `error`.
struct WriteStep {
  std::size_t take = 0;
  int error = 0;
};
WriteStep take(std::size_t count) {
  return {count, 0};
}
WriteStep fail(int error) {
  return {0, error};
}

// A descriptor that follows its script, then takes every byte; `sent` is what it took.
class ScriptedDescriptor : public SystemCalls {
 public:
  // Mutable because the overrides that consume the script and record the bytes are const.
  mutable std::deque<WriteStep> script;
  mutable std::string sent;

  ssize_t write(int /*fd*/, const void* bytes, std::size_t size) const override {
    if (!script.empty()) {
      const WriteStep step = script.front();
      script.pop_front();
      if (step.error != 0) {
        errno = step.error;
        return -1;
      }
      // `take` is a ceiling: take(100) on a 6-byte write accepts 6.
      size = std::min(size, step.take);
    }
    sent.append(static_cast<const char*>(bytes), size);
    return static_cast<ssize_t>(size);
  }
  // Ready at once: a scripted EAGAIN needs no real wait.
  int poll(pollfd* /*fds*/, nfds_t /*count*/, int /*timeout*/) const override { return 1; }
};

constexpr int SCRIPTED_FD = 42;

struct FailedWriteCase {
  const char* name;
  std::string before;                  // written while the descriptor takes everything
  std::optional<std::string> failing;  // the write that meets the script; none: a flush
  std::vector<WriteStep> script;
  std::string message;
  // Counted between the failure and the last flush: of "abcdef" with 2 bytes taken, 4 remain.
  std::size_t pending_after;
  std::string sent;  // all that reached the descriptor once the exit steps wrote out the rest
};

TEST(StdStreamWrite, AFailedWriteOutSendsNoByteTwiceAndKeepsTheUnsentOnes) {
  // Leaves room for two bytes, so the three of "bcd" force a flush first. That flush loses 100
  // bytes to the descriptor before it fails, which leaves SIZE - 102 pending.
  const std::string full(SIZE - 2, 'a');
  const FailedWriteCase cases[] = {
      {"a flush fails after part of the buffer went out",
       "abcdef",
       std::nullopt,
       {take(2), fail(ENOSPC)},
       "Error writing file: No space left on device",
       4,
       "abcdef"},
      {"several partial writes, then the error",
       "abcdef",
       std::nullopt,
       {take(1), take(2), fail(EFBIG)},
       "Error writing file: File too large",
       3,
       "abcdef"},
      {"interrupted and not ready on the way",
       "abcdef",
       std::nullopt,
       {take(2), fail(EINTR), fail(EAGAIN), take(1), fail(ENOSPC)},
       "Error writing file: No space left on device",
       3,
       "abcdef"},
      {"nothing went out",
       "abc",
       std::nullopt,
       {fail(EIO)},
       "Error writing file: Input/output error",
       3,
       "abc"},
      {"the descriptor is closed for writing",
       "abc",
       std::nullopt,
       {take(1), fail(EBADF)},
       "File not open for writing",
       2,
       "abc"},
      // The bytes of the write that failed were never pending: they are dropped, not retried.
      {"the flush before a line",
       "1. ",
       "x\n",
       {take(1), fail(EFBIG)},
       "Error writing file: File too large",
       2,
       "1. "},
      {"the flush that makes room",
       full,
       "bcd",
       {take(100), fail(ENOSPC)},
       "Error writing file: No space left on device",
       SIZE - 102,
       full},
      {"the flush before a write too large for the buffer",
       "ab",
       std::string(SIZE, 'c'),
       {take(1), fail(ENOSPC)},
       "Error writing file: No space left on device",
       1,
       "ab"},
      {"the line after a flush that succeeded",
       "ab",
       "cd\nef",
       {take(2), take(1), fail(ENOSPC)},
       "Error writing file: No space left on device",
       0,
       "abc"},
  };
  for (const FailedWriteCase& c : cases) {
    // Declared before the stream so that it outlives the object that calls it.
    ScriptedDescriptor descriptor;
    StdStream stream(SCRIPTED_FD, false, descriptor);
    stream.write(c.before);
    // Installed after `before` is buffered, so that the first step meets the failing call.
    descriptor.script.assign(c.script.begin(), c.script.end());
    try {
      c.failing ? stream.write(*c.failing) : stream.flush();
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::IoError) << c.name;
      EXPECT_EQ(failure.message(), c.message) << c.name;
    }
    // An empty script shows that partial writes, EINTR and EAGAIN were carried through up to the
    // final error.
    EXPECT_TRUE(descriptor.script.empty()) << c.name;
    // In the last case "ab" goes out, then "c" of the line; the remaining "d\nef" belongs to the
    // failed write, so nothing is pending.
    EXPECT_EQ(stream.pending(), c.pending_after) << c.name;
    // With the script used up, this takes all that is left. A stream that resent its buffer from
    // the start would show "ababcdef" in the first case.
    stream.flush();  // as the exit steps do
    EXPECT_EQ(descriptor.sent, c.sent) << c.name;
    EXPECT_EQ(stream.pending(), 0u) << c.name;
  }
}

TEST(StdStreamWrite, WritesAfterAFailedFlushFollowTheBytesItKept) {
  ScriptedDescriptor descriptor;
  StdStream stream(SCRIPTED_FD, false, descriptor);
  stream.write("abcdef");
  descriptor.script = {take(2), fail(ENOSPC)};
  EXPECT_THROW(stream.flush(), Failure);
  // "cdef" is still pending here; "gh" joins it, and the line feed sends "cdefgh\n" after the "ab"
  // already taken.
  stream.write("gh");
  stream.write("\n");
  EXPECT_EQ(descriptor.sent, "abcdefgh\n");
}

TEST(StdStreamWrite, AnUnbufferedWriteThatFailsLeavesNothingPending) {
  ScriptedDescriptor descriptor;
  StdStream stream(SCRIPTED_FD, true, descriptor);
  descriptor.script = {take(2), fail(ENOSPC)};
  EXPECT_THROW(stream.write("abcdef"), Failure);
  // The unsent "cdef" was not moved into the buffer, so the later flush has nothing to add to
  // "ab".
  EXPECT_EQ(stream.pending(), 0u);
  stream.flush();
  EXPECT_EQ(descriptor.sent, "ab");
}

TEST(StdStreamRead, RefillsByReadsOfUpToTheBufferSize) {
  Pipe pipe;
  const std::string bytes(SIZE + 100, 'y');
  ASSERT_EQ(write(pipe.write_end(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  // Clears O_NONBLOCK, so that this test covers plain blocking reads.
  fcntl(pipe.read_end(), F_SETFL, 0);
  StdStream stream(pipe.read_end(), false);
  EXPECT_EQ(stream.available().size(), SIZE);
  // Leaves one byte while 100 more wait in the pipe, to show that available does not read ahead.
  stream.consume(SIZE - 1);
  EXPECT_EQ(stream.available().size(), 1u);  // pending bytes come before a new read
  stream.consume(1);
  EXPECT_EQ(stream.available().size(), 100u);
}

TEST(StdStreamRead, WaitsOnANonBlockingDescriptorAndSeesTheEnd) {
  Pipe pipe;
  StdStream stream(pipe.read_end(), false);
  std::thread writer([&] {
    // The delay makes it likely that the stream finds the pipe empty first and has to wait.
    usleep(50000);
    EXPECT_EQ(write(pipe.write_end(), "late\n", 5), 5);
  });
  EXPECT_EQ(stream.available(), "late\n");
  writer.join();
  // Without this, available would return the pending "late\n" again instead of reaching the end.
  stream.consume(5);
  // Once no write end is open, read returns 0 where it would otherwise report EAGAIN.
  pipe.close_write_end();
  // The end of input, then the same again: never a failure.
  EXPECT_EQ(stream.available(), "");
  EXPECT_EQ(stream.available(), "");
}

TEST(StdStreamRead, FailsOnAWriteOnlyDescriptor) {
  Pipe pipe;
  StdStream stream(pipe.write_end(), false);
  expect_failure([&] { stream.available(); }, "File not open for reading");
}

}  // namespace
}  // namespace Cinqlet
