/*
 * Runs StdStream over real pipes: a test builds a stream on one end and watches or feeds the other
 * to see when bytes really move. The write tests pin down what makes held output leave: a line
 * feed, a lack of room, a flush, or unbuffered mode. The read tests cover refills, waiting and the
 * end of input. Since drain() returns at once with whatever has arrived, an empty result shows
 * that the bytes are still held by the stream.
 */
#include "std_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "failure.hpp"

namespace Cinqlet {
namespace {

constexpr std::size_t SIZE = StdStream::STREAM_BUFFER_SIZE;

// A pipe whose read end never blocks, so a test can see what has reached it so far.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_end_ = fds[0];
    write_end_ = fds[1];
    // On an empty pipe with its write end still open, a blocking read would hang drain(); this way
    // read returns -1 and the loop ends.
    fcntl(read_end_, F_SETFL, O_NONBLOCK);
    // Most tests write and drain on one thread, so the pipe must hold everything written in
    // between, or the write would block with nobody reading.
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
  void close_read_end() {
    if (read_end_ >= 0) close(read_end_);
    // The -1 mark lets a test close an end early without the destructor closing that number again,
    // when it may belong to another descriptor.
    read_end_ = -1;
  }
  void close_write_end() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
  }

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
  // The last line feed follows "de", so the waiting prompt leaves together with both lines and
  // only "f" stays behind.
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
  stream.write(std::string(10, 'b'));  // fills the buffer exactly
  EXPECT_EQ(pipe.drain(), "");
  // A full buffer alone triggers nothing. This byte no longer fits, so the SIZE held bytes go out
  // first and "c" is left pending.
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
  fcntl(pipe.write_end(), F_SETPIPE_SZ, 4096);
  fcntl(pipe.write_end(), F_SETFL, O_NONBLOCK);
  StdStream stream(pipe.write_end(), true);
  // Far more than the 4096-byte pipe takes, so writes come up short or fail with EAGAIN until the
  // reader makes room. `received` needs no lock because this thread reads it only after join().
  const std::string bytes(200000, 'x');
  std::string received;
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
  // By default SIGPIPE would kill the test process; ignored, the write fails with EPIPE instead.
  // The setting holds for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.close_read_end();
  StdStream broken(pipe.write_end(), false);
  expect_failure([&] { broken.write("line\n"); }, "Error writing file: Broken pipe");

  Pipe other;
  StdStream read_only(other.read_end(), true);
  expect_failure([&] { read_only.write("x"); }, "File not open for writing");
}

TEST(StdStreamRead, RefillsByReadsOfUpToTheBufferSize) {
  Pipe pipe;
  const std::string bytes(SIZE + 100, 'y');
  ASSERT_EQ(write(pipe.write_end(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  // Clears O_NONBLOCK, so this test covers plain blocking reads.
  fcntl(pipe.read_end(), F_SETFL, 0);
  StdStream stream(pipe.read_end(), false);
  EXPECT_EQ(stream.available().size(), SIZE);
  stream.consume(SIZE - 1);
  EXPECT_EQ(stream.available().size(), 1u);  // pending bytes come before a new read
  stream.consume(1);
  EXPECT_EQ(stream.available().size(), 100u);
}

TEST(StdStreamRead, WaitsOnANonBlockingDescriptorAndSeesTheEnd) {
  Pipe pipe;
  StdStream stream(pipe.read_end(), false);
  std::thread writer([&] {
    // The delay makes it likely that available() meets an empty pipe first, which it must not take
    // for the end of input.
    usleep(50000);
    EXPECT_EQ(write(pipe.write_end(), "late\n", 5), 5);
  });
  EXPECT_EQ(stream.available(), "late\n");
  writer.join();
  stream.consume(5);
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
