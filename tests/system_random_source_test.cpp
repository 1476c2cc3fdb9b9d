/*
 * Drives SystemRandomSource against a scripted system and compares the exact calls it makes, the
 * bytes it returns, its final state and its failures. ScriptedSystem logs each call as text,
 * answers getrandom and read from two queues, and serves requests in full once a queue is empty.
 * The first fill of a source starts with a 16-byte probe, so the first getrandom reply in a script
 * belongs to that probe and not to the request. One table holds cases where every request is
 * filled, the other cases where every request fails.
 */
#include "system_random_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "failure.hpp"
#include "system_calls.hpp"

namespace Cinqlet {
namespace {

using State = SystemRandomSource::State;

// The reply of one getrandom or read call: up to `count` bytes (-1: all that were asked), or
// the failure `error`.
struct Reply {
  // Counts only when `error` is 0, since the error is looked at first.
  ssize_t count = -1;
  int error = 0;
};
// In a getrandom script this mostly stands for a successful probe, so that the replies after it
// meet the filling calls.
constexpr Reply ALL{};
Reply gives(ssize_t count) {
  return {count, 0};
}
Reply fails(int error) {
  return {-1, error};
}
std::vector<Reply> repeated(Reply reply, std::size_t times) {
  return std::vector<Reply>(times, reply);
}

// The expected texts such as "fstat(5)" and "read(5, 8)" spell this number out and must change
// with it.
constexpr int DEVICE_FD = 5;

// A system whose getrandom and device file reply as scripted and then serve every request.
// Each call lands in `calls`; every byte handed out, all different, lands in `delivered`.
class ScriptedSystem : public SystemCalls {
 public:
  // getrandom and read have separate queues, so a script does not fix how the two interleave;
  // `calls` shows that. Mutable because the overrides are const.
  mutable std::deque<Reply> getrandom_replies;
  mutable std::deque<Reply> read_replies;
  // Zero lets open succeed; any other value is the errno it fails with. fstat_error works the same
  // way.
  int open_error = 0;
  int fstat_error = 0;
  mode_t device_type = S_IFCHR;
  mutable std::vector<std::string> calls;
  mutable std::vector<unsigned char> delivered;

  ssize_t getrandom(void* bytes, std::size_t size, unsigned flags) const override {
    // Logged before the reply is chosen, so failed calls appear too. Flags other than
    // GRND_NONBLOCK alone are printed as a number, which then differs from the expected text.
    calls.push_back(
        "getrandom(" + std::to_string(size) +
        (flags == GRND_NONBLOCK ? ", GRND_NONBLOCK)" : ", " + std::to_string(flags) + ")"));
    return reply(getrandom_replies, bytes, size);
  }
  int open(const char* path, int flags) const override {
    calls.push_back(std::string("open(") + path +
                    (flags == (O_RDONLY | O_CLOEXEC) ? ", O_RDONLY|O_CLOEXEC)"
                                                     : ", " + std::to_string(flags) + ")"));
    if (open_error != 0) return failure(open_error);
    return DEVICE_FD;
  }
  int fstat(int fd, struct stat* status) const override {
    calls.push_back("fstat(" + std::to_string(fd) + ")");
    if (fstat_error != 0) return failure(fstat_error);
    std::memset(status, 0, sizeof *status);
    // Permission bits are set beside the type, as in a real status, so a source that compared the
    // whole mode with S_IFCHR would reject the device.
    status->st_mode = device_type | 0666;
    return 0;
  }
  ssize_t read(int fd, void* bytes, std::size_t size) const override {
    calls.push_back("read(" + std::to_string(fd) + ", " + std::to_string(size) + ")");
    return reply(read_replies, bytes, size);
  }
  int close(int fd) const override {
    calls.push_back("close(" + std::to_string(fd) + ")");
    return 0;
  }
  // Calls the source has no business making.
  ssize_t write(int, const void*, std::size_t) const override { return unexpected("write"); }
  int poll(pollfd*, nfds_t, int) const override { return unexpected("poll"); }
  int fcntl(int, int, int) const override { return unexpected("fcntl"); }
  int ttyname_r(int, char*, std::size_t) const override { return unexpected("ttyname_r"); }

 private:
  static int failure(int error) {
    // Set last, after the caller has logged, because building and storing the log text could
    // change errno.
    errno = error;
    return -1;
  }
  // The log entry makes the comparison of calls fail even if the source ignores the ENOSYS it gets
  // back.
  int unexpected(const char* name) const {
    calls.push_back(std::string("unexpected ") + name);
    return failure(ENOSYS);
  }
  ssize_t reply(std::deque<Reply>& replies, void* bytes, std::size_t size) const {
    // An exhausted queue means full service, so a script lists replies only up to the last unusual
    // one.
    Reply next = ALL;
    if (!replies.empty()) {
      next = replies.front();
      replies.pop_front();
    }
    if (next.error != 0) return failure(next.error);
    // A reply can shorten a request but not exceed it: gives(100) on 256 bytes hands out 100, and
    // gives(100) on 8 hands out 8.
    const std::size_t count =
        next.count < 0 ? size : std::min(size, static_cast<std::size_t>(next.count));
    auto* out = static_cast<unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
      // Counts on across calls and gives 1, 8, 15, 22 and so on. As 7 is odd, the values repeat
      // only after 256 bytes, so a skipped or repeated piece shows up in the comparison.
      out[i] = static_cast<unsigned char>(delivered.size() * 7 + 1);
      delivered.push_back(out[i]);
    }
    return static_cast<ssize_t>(count);
  }
};

std::vector<std::string> times(const std::string& call, std::size_t count) {
  return std::vector<std::string>(count, call);
}
// Overloaded on the element type, so that expected calls and scripted replies can both be put
// together inside the tables.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
std::vector<Reply> joined(std::initializer_list<std::vector<Reply>> parts) {
  std::vector<Reply> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The probe asks for 16 bytes and the small requests for 8, which lets the log tell them apart.
const std::string PROBE = "getrandom(16, GRND_NONBLOCK)";
const std::string ASK_8 = "getrandom(8, GRND_NONBLOCK)";
const std::string OPEN = "open(/dev/urandom, O_RDONLY|O_CLOEXEC)";
const std::string FSTAT = "fstat(5)";
const std::string CLOSE = "close(5)";

struct FillCase {
  const char* name;
  // Includes the reply to the probe, ahead of those for the requests.
  std::vector<Reply> getrandom;
  std::vector<Reply> reads;
  // One fill call per entry, all on the same source. A second entry shows that the probe, and the
  // opening of the device file, happen once.
  std::vector<std::size_t> requests;
  std::vector<std::string> calls;
  State state;
};

TEST(SystemRandomSource, FillsEachRequestFromTheSourceThatServes) {
  const FillCase cases[] = {
      {"the system call, as at seeding", {}, {}, {8, 8}, {PROBE, ASK_8, ASK_8}, State::SystemCall},
      {"interrupted or not ready at the probe: asked again at once",
       {fails(EAGAIN), fails(EINTR), fails(EAGAIN)},
       {},
       {8},
       {PROBE, PROBE, PROBE, PROBE, ASK_8},
       State::SystemCall},
      {"interrupted or not ready while filling, short on the way",
       {ALL, fails(EINTR), fails(EAGAIN), gives(3), fails(EINTR)},
       {},
       {8},
       {PROBE, ASK_8, ASK_8, ASK_8, "getrandom(5, GRND_NONBLOCK)", "getrandom(5, GRND_NONBLOCK)"},
       State::SystemCall},
      {"not ready a thousand times, at the probe and while filling: no limit",
       joined({repeated(fails(EAGAIN), 1000), {ALL}, repeated(fails(EINTR), 1000)}),
       {},
       {8},
       joined({times(PROBE, 1001), times(ASK_8, 1001)}),
       State::SystemCall},
      {"more than 256 bytes: pieces of at most 256, advancing by what each call gave",
       {ALL, gives(100)},
       {},
       {600, 256},
       {PROBE, "getrandom(256, GRND_NONBLOCK)", "getrandom(256, GRND_NONBLOCK)",
        "getrandom(244, GRND_NONBLOCK)", "getrandom(256, GRND_NONBLOCK)"},
       State::SystemCall},
      {"no system call: the device file, across short and interrupted reads",
       {fails(ENOSYS)},
       {gives(3), fails(EINTR)},
       {8, 8},
       {PROBE, OPEN, FSTAT, "read(5, 8)", "read(5, 5)", "read(5, 5)", "read(5, 8)"},
       State::DeviceFile},
      {"another error at the probe: the device file too, for good",
       {fails(EPERM)},
       {},
       {8, 8},
       {PROBE, OPEN, FSTAT, "read(5, 8)", "read(5, 8)"},
       State::DeviceFile},
  };
  for (const FillCase& c : cases) {
    ScriptedSystem system;
    system.getrandom_replies.assign(c.getrandom.begin(), c.getrandom.end());
    system.read_replies.assign(c.reads.begin(), c.reads.end());
    // A new source for each case, so the first request has to probe.
    SystemRandomSource source(system);
    for (const std::size_t size : c.requests) {
      std::vector<unsigned char> buffer(size);
      source.fill(buffer);
      // The request holds exactly the bytes handed out last, in order: none lost, none twice.
      ASSERT_GE(system.delivered.size(), size) << c.name;
      // Counting from the end leaves out what the probe received: in the first case it takes bytes
      // 1 to 16, and the first request must hold bytes 17 to 24. The check above keeps the
      // iterator from going before the beginning.
      const std::vector<unsigned char> last(system.delivered.end() - static_cast<long>(size),
                                            system.delivered.end());
      EXPECT_EQ(buffer, last) << c.name;
    }
    // For the request of 600, the first call asks for 256 and gets 100, the next takes 256 of the
    // 500 left, and the last asks for 244. The source still exists here, so calls from its
    // destructor are not part of the comparison.
    EXPECT_EQ(system.calls, c.calls) << c.name;
    EXPECT_EQ(source.state(), c.state) << c.name;
    // A reply left over would mean that the source gave up or changed to the other source too
    // early.
    EXPECT_TRUE(system.getrandom_replies.empty() && system.read_replies.empty()) << c.name;
  }
}

struct FailCase {
  const char* name;
  std::vector<Reply> getrandom;
  std::vector<Reply> reads;
  int open_error;
  int fstat_error;
  // Looked at only when open and fstat both succeed.
  mode_t device_type;
  std::size_t requests;  // of 8 bytes each, every one failing
  std::vector<std::string> calls;
  FailureKind kind;
  std::string message;
  // Tells two kinds of refusal apart: a file that opens but is unsuitable, or cannot be examined,
  // leaves None, while a failed open leaves NotProbed.
  State state;
};

TEST(SystemRandomSource, ReportsWhyNoRandomBytesCameWithTheRightKind) {
  const std::string no_source = "Failed to access secure source to generate random bytes!";
  const FailCase cases[] = {
      {"getrandom fails otherwise while filling",
       {ALL, fails(EPERM)},
       {},
       0,
       0,
       S_IFCHR,
       1,
       {PROBE, ASK_8},
       FailureKind::SystemCallError,
       "getrandom: Operation not permitted",
       State::SystemCall},
      {"getrandom fails after a short piece",
       {ALL, gives(3), fails(EFAULT)},
       {},
       0,
       0,
       S_IFCHR,
       1,
       {PROBE, ASK_8, "getrandom(5, GRND_NONBLOCK)"},
       FailureKind::SystemCallError,
       "getrandom: Bad address",
       State::SystemCall},
      {"the device path is not a character device: nothing serves, now or later",
       {fails(ENOSYS)},
       {},
       0,
       0,
       S_IFREG,
       2,
       {PROBE, OPEN, FSTAT, CLOSE},
       FailureKind::Failure,
       no_source,
       State::None},
      {"the device path is a directory",
       {fails(ENOSYS)},
       {},
       0,
       0,
       S_IFDIR,
       1,
       {PROBE, OPEN, FSTAT, CLOSE},
       FailureKind::Failure,
       no_source,
       State::None},
      {"the device file cannot be examined",
       {fails(ENOSYS)},
       {},
       0,
       EIO,
       S_IFCHR,
       1,
       {PROBE, OPEN, FSTAT, CLOSE},
       FailureKind::Failure,
       no_source,
       State::None},
      {"the device file is missing",
       {fails(ENOSYS)},
       {},
       ENOENT,
       0,
       S_IFCHR,
       1,
       {PROBE, OPEN},
       FailureKind::FileNotFoundError,
       "Error opening file with mode 'r': '/dev/urandom': No such file or directory",
       State::NotProbed},
      {"the device file may not be read",
       {fails(ENOSYS)},
       {},
       EACCES,
       0,
       S_IFCHR,
       1,
       {PROBE, OPEN},
       FailureKind::FileAccessDeniedError,
       "Error opening file with mode 'r': '/dev/urandom': Permission denied",
       State::NotProbed},
      {"the device file cannot be opened for another cause",
       {fails(ENOSYS)},
       {},
       EMFILE,
       0,
       S_IFCHR,
       1,
       {PROBE, OPEN},
       FailureKind::FileError,
       "Error opening file with mode 'r': '/dev/urandom': Too many open files",
       State::NotProbed},
      {"reading the device file fails",
       {fails(ENOSYS)},
       {gives(2), fails(EIO)},
       0,
       0,
       S_IFCHR,
       1,
       {PROBE, OPEN, FSTAT, "read(5, 8)", "read(5, 6)"},
       FailureKind::IoError,
       "Error reading file: Input/output error",
       State::DeviceFile},
  };
  for (const FailCase& c : cases) {
    ScriptedSystem system;
    system.getrandom_replies.assign(c.getrandom.begin(), c.getrandom.end());
    system.read_replies.assign(c.reads.begin(), c.reads.end());
    system.open_error = c.open_error;
    system.fstat_error = c.fstat_error;
    system.device_type = c.device_type;
    // Serves all requests of the case. With a regular file at the device path there are two, yet
    // the log holds one probe, one open, one fstat and one close: the second request fails from
    // the state None without any call.
    SystemRandomSource source(system);
    for (std::size_t i = 0; i < c.requests; ++i) {
      // Eight bytes, to match ASK_8 and "read(5, 8)". After a piece of 3 the next call must ask
      // for 5, after a piece of 2 for 6.
      unsigned char buffer[8];
      try {
        source.fill(buffer);
        ADD_FAILURE() << c.name << ": no failure at request " << i + 1;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), c.kind) << c.name;
        EXPECT_EQ(failure.message(), c.message) << c.name;
        // The failure stands alone: even when the device file is refused after getrandom has
        // failed, that earlier error is not attached.
        EXPECT_EQ(failure.cause(), nullptr) << c.name;
      }
    }
    // Also checks that the descriptor is closed when the opened file is refused, and stays open
    // when only a read fails.
    EXPECT_EQ(system.calls, c.calls) << c.name;
    EXPECT_EQ(source.state(), c.state) << c.name;
  }
}

}  // namespace
}  // namespace Cinqlet
