/*
 * Runs a binary as a child process for tests: to its end in run(), over open pipes in PipeSession,
 * on a pseudo-terminal in PtySession, or inside a private tmux server in TmuxSession. The first
 * three build a Launch, whose spawn() forks, lets child_main() set up descriptors, signals, mounts
 * and user, and turns a failed step into a HarnessError. TmuxSession calls run() for its tmux
 * commands and polls the screen or a status file. Waits are bounded by deadlines on the steady
 * clock, and output is drained while waiting so that the child cannot block on it. A session takes
 * over the Launch's temporary directories, which must outlive the child.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

namespace cinqlet_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHighFd = 10;  // where the child parks descriptors before placing them on 0..2
// Serves as both user and group id; setuid() and setgid() take plain numbers, so no account has to
// exist for it.
constexpr uid_t kNobody = 65534;
// The most that one read takes. Callers loop or poll again for the rest.
constexpr size_t kChunk = 64 * 1024;
constexpr const char* kDictPath = "/usr/share/dict";
constexpr const char* kTmux = "/usr/bin/tmux";

// Must run before anything else can change errno. Clean-up in between has to save and restore it,
// as the TempDir constructor does.
[[noreturn]] void throw_errno(const std::string& what) {
  throw HarnessError(what + ": " + std::strerror(errno));
}

// The read end comes first. Both ends close on exec, so a child keeps only the copies that dup2()
// places on 0..2.
std::pair<UniqueFd, UniqueFd> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) throw_errno("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// `mode` counts only with O_CREAT, and the umask still cuts it down.
UniqueFd open_file(const std::string& path, int flags, mode_t mode = 0) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) throw_errno("open " + path);
  return UniqueFd(fd);
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl O_NONBLOCK");
}

// Rounds up, so that 0 means the deadline has really passed and a poll cannot wake early and spin:
// 0.2 ms left gives 1, -3 ms gives 0. The cap of 2^30 ms, about 12 days, keeps the value within an
// int.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Called directly: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int pidfd_open(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// An exit code of -1 marks a death by signal: exit(3) gives {3, 0}, a SIGKILL gives {-1, 9}.
// describe() relies on this.
ExitStatus decode(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {};
}

// Makes every directory below `path` writable and searchable again, so that removal is not
// stopped by the modes a permission test left behind.
void make_removable(const fs::path& path) {
  std::error_code error;
  // symlink_status() does not follow links, so a link to a directory elsewhere is neither entered
  // nor has its target's mode changed.
  if (!fs::is_directory(fs::symlink_status(path, error))) return;
  // Comes before the listing, because a directory left at mode 0000 could not be read by an
  // ordinary user.
  chmod(path.c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(path, error)) make_removable(entry.path());
}

// Everything the child needs, laid out before fork: after it only async-signal-safe calls are
// made, since the test process may have other threads holding locks.
struct ChildPlan {
  // The pointers are borrowed from the Launch, which has to stay alive until the fork; the child
  // then works on its own copy of the memory.
  const char* exec_path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int fds[3] = {-1, -1, -1};  // what goes on 0, 1, 2; -1 leaves it closed
  // Write end of the report pipe. It is close-on-exec, which is how the parent learns that the
  // exec went through.
  int error_fd = -1;
  // Directory to bind over /usr/share/dict; null leaves the mounts as they are.
  const char* dict_dir = nullptr;
  // Set when the host has no /usr/share/dict directory, so that there is no mount point to bind
  // onto.
  bool dict_needs_tmpfs = false;
  bool as_nobody = false;
  bool ignore_sigint = false;
  bool new_session = false;  // setsid, and fds[0] becomes the controlling terminal
};

// The error report is the failed step, a NUL, then errno's bytes.
[[noreturn]] void child_fail(int error_fd, const char* step) {
  // Saved first, because the calls below may change errno.
  int error = errno;
  char report[256];
  // Leaves room for the NUL and the int: with a 4-byte int, a step is cut at 256 - 4 - 1 = 251
  // bytes.
  size_t length = std::min(std::strlen(step), sizeof report - sizeof error - 1);
  std::memcpy(report, step, length);
  report[length] = '\0';
  std::memcpy(report + length + 1, &error, sizeof error);
  ssize_t written = write(error_fd, report, length + 1 + sizeof error);
  (void)written;
  // Unlike exit(), _exit() runs no atexit handlers and flushes no stdio buffers, both of which the
  // fork copied from the test process.
  _exit(127);
}

// Runs in the forked child and does not return. The order counts: the mounts need privileges that
// setuid() gives up, and the terminal must be claimed through its parked copy before 0..2 are
// filled.
[[noreturn]] void child_main(const ChildPlan& plan) {
  // pipe() may have handed out 0, 1 or 2 (the test runner can start with them closed), so
  // every source moves out of the way before anything is placed on 0..2.
  int error_fd = fcntl(plan.error_fd, F_DUPFD_CLOEXEC, kHighFd);
  // The original number still works here. Later failures go through the high copy, since dup2()
  // may overwrite the original.
  if (error_fd < 0) child_fail(plan.error_fd, "moving the error pipe");
  int high[3];
  for (int i = 0; i < 3; ++i) {
    // F_DUPFD_CLOEXEC takes the lowest free number from kHighFd up, so no copy can land on 0..2. A
    // descriptor named twice, as when stderr goes into stdout, simply gets two copies.
    high[i] = plan.fds[i] < 0 ? -1 : fcntl(plan.fds[i], F_DUPFD_CLOEXEC, kHighFd);
    if (plan.fds[i] >= 0 && high[i] < 0) child_fail(error_fd, "moving a standard descriptor");
  }

  // An exec resets caught signals but keeps ignored ones ignored, so whatever the test runner
  // ignores would otherwise carry over into the binary.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    // SIGKILL and SIGSTOP cannot be changed. The result is not checked, because glibc also refuses
    // the numbers it keeps for itself.
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &action, nullptr);
  }
  if (plan.ignore_sigint) {
    // SIG_IGN survives the exec, so the binary starts with SIGINT ignored.
    action.sa_handler = SIG_IGN;
    if (sigaction(SIGINT, &action, nullptr) < 0) child_fail(error_fd, "ignoring SIGINT");
  }
  // The mask is inherited through fork and exec. run() forks while SigpipeBlock holds SIGPIPE
  // blocked, and without this the binary would never be hit by that signal.
  sigset_t none;
  sigemptyset(&none);
  if (sigprocmask(SIG_SETMASK, &none, nullptr) < 0) child_fail(error_fd, "sigprocmask");

  // Only a session leader can acquire a controlling terminal, hence setsid() before TIOCSCTTY.
  // Both branches make the child the leader of its own process group, which lets the parent signal
  // it and its descendants through -pid.
  if (plan.new_session) {
    if (setsid() < 0) child_fail(error_fd, "setsid");
    if (ioctl(high[0], TIOCSCTTY, 0) < 0) child_fail(error_fd, "TIOCSCTTY");
  } else if (setpgid(0, 0) < 0) {
    child_fail(error_fd, "setpgid");
  }

  if (plan.dict_dir != nullptr) {
    // The mounts below belong to this namespace and vanish with its last process, so nothing has
    // to be unmounted afterwards.
    if (unshare(CLONE_NEWNS) < 0) {
      child_fail(error_fd, "unshare(CLONE_NEWNS) for the word-list fixture (needs root)");
    }
    // Where / is mounted as shared, new mounts would otherwise propagate back to the host.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) {
      child_fail(error_fd, "making / a private mount");
    }
    if (plan.dict_needs_tmpfs) {
      // Hides everything else under /usr/share from the child, but allows the mount point to be
      // created without touching the host's disk.
      if (mount("tmpfs", "/usr/share", "tmpfs", 0, "mode=0755") < 0) {
        child_fail(error_fd, "mounting a tmpfs over /usr/share");
      }
      if (mkdir(kDictPath, 0755) < 0) child_fail(error_fd, "mkdir /usr/share/dict in the tmpfs");
    }
    if (mount(plan.dict_dir, kDictPath, nullptr, MS_BIND | MS_REC, nullptr) < 0) {
      child_fail(error_fd, "bind-mounting the fixture over /usr/share/dict");
    }
  }

  // Groups go first, since after setuid() the process may no longer change them. The chdir() comes
  // last, so that the child starts in a directory open to the new user, wherever the test was
  // started.
  if (plan.as_nobody) {
    if (setgroups(0, nullptr) < 0) child_fail(error_fd, "setgroups");
    if (setgid(kNobody) < 0) child_fail(error_fd, "setgid 65534");
    if (setuid(kNobody) < 0) child_fail(error_fd, "setuid 65534");
    if (chdir("/") < 0) child_fail(error_fd, "chdir /");
  }

  // dup2() leaves its copy without the close-on-exec flag, so these survive the exec while the
  // parked ones do not. Where nothing is planned, the number inherited from the test process is
  // closed.
  for (int i = 0; i < 3; ++i) {
    if (high[i] >= 0) {
      if (dup2(high[i], i) < 0) child_fail(error_fd, "dup2 onto a standard descriptor");
    } else {
      close(i);
    }
  }
  // Whatever else the test process had open must not leak into the binary.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

  // Returns only on failure. spawn() recognises this step by its name and adds the path to the
  // message.
  execve(plan.exec_path, plan.argv, plan.envp);
  child_fail(error_fd, "execve");
}

// Owns what a launch needs on the parent's side: the argument and environment arrays, the
// fixture directory and the binary's copy.
class Launch {
 public:
  Launch(const std::string& binary, const ProcessOptions& options) : exec_path_(binary) {
    if (options.dict_french || options.dict_setup) {
      dirs.push_back(make_dict_dir(options));
      dict_dir_ = dirs.back().path();
      std::error_code error;
      // Looked up in the parent, because the filesystem library may allocate memory, which the
      // child must not do after the fork.
      plan_.dict_needs_tmpfs = !fs::is_directory(kDictPath, error);
    }
    // The binary may lie below directories closed to the unprivileged user, so it runs from a copy
    // in a directory of mode 0755.
    if (options.as_nobody) {
      TempDir& copy_dir = dirs.emplace_back("cinqlet-bin");
      exec_path_ = copy_dir.path() + "/" + fs::path(binary).filename().string();
      std::error_code error;
      fs::copy_file(binary, exec_path_, error);
      if (error) throw HarnessError("copying " + binary + ": " + error.message());
      if (chmod(exec_path_.c_str(), 0755) < 0) throw_errno("chmod " + exec_path_);
    }
    // With empty_argv the array holds nothing but the closing null, and `args` is dropped too.
    // Otherwise argv[0] defaults to the path passed in, even when a copy is what runs.
    if (!options.empty_argv) {
      argv_strings_.push_back(options.argv0.value_or(binary));
      argv_strings_.insert(argv_strings_.end(), options.args.begin(), options.args.end());
    }
    env_strings_ = options.env;
    // The string vectors must be complete by now: growing one later could move its strings and
    // leave these pointers dangling.
    for (auto& arg : argv_strings_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
    for (auto& entry : env_strings_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);

    // These point into this object's own members, so a Launch has to stay where it was built.
    plan_.exec_path = exec_path_.c_str();
    plan_.argv = argv_.data();
    plan_.envp = envp_.data();
    plan_.as_nobody = options.as_nobody;
    plan_.ignore_sigint = options.ignore_sigint;
  }

  // Forks and execs; returns once the exec has succeeded, throws when any step before it
  // failed. `fds` are the child's 0, 1, 2 (-1: closed); the caller closes its copies.
  pid_t spawn(const int (&fds)[3], bool new_session) {
    ChildPlan plan = plan_;
    std::copy(std::begin(fds), std::end(fds), plan.fds);
    plan.new_session = new_session;
    if (!dict_dir_.empty()) plan.dict_dir = dict_dir_.c_str();
    auto [error_read, error_write] = make_pipe();
    plan.error_fd = error_write.get();

    pid_t pid = fork();
    if (pid < 0) throw_errno("fork");
    if (pid == 0) child_main(plan);
    // As long as this process held a write end, the read below would never see the end of the
    // pipe.
    error_write.reset();

    // The pipe closes on exec, so end of file without a report means the exec went through.
    std::string report;
    char buffer[256];
    for (;;) {
      ssize_t n = read(error_read.get(), buffer, sizeof buffer);
      if (n > 0) {
        report.append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    if (report.empty()) return pid;

    int status;
    // The child exits right after its report, so this wait is short and leaves no zombie behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // c_str() stops the copy at the NUL. A failed setsid gives 6 + 1 + 4 = 11 bytes: the step has
    // size 6, and errno is read from offset 7.
    std::string step = report.c_str();
    int error = 0;
    if (report.size() >= step.size() + 1 + sizeof error) {
      std::memcpy(&error, report.data() + step.size() + 1, sizeof error);
    }
    if (step == "execve") step += " " + exec_path_;
    throw HarnessError("child set-up failed: " + step + ": " + std::strerror(error));
  }

  // Public so that a session can move them out. run() leaves them here, where they last until it
  // returns, after the child has been reaped.
  std::vector<TempDir> dirs;

 private:
  std::string exec_path_;
  std::string dict_dir_;
  std::vector<std::string> argv_strings_;
  std::vector<std::string> env_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  ChildPlan plan_;
};

// Keeps SIGPIPE blocked in this thread while it feeds a child that may stop reading, so that
// the write fails with EPIPE instead of killing the test process; a SIGPIPE raised meanwhile
// is consumed before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (raised_) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      timespec zero{};
      // The zero time-out makes this return at once when nothing is pending; only an interrupted
      // call is repeated.
      while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    // Restores the earlier mask instead of unblocking, so a caller that had SIGPIPE blocked keeps
    // it so.
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  // To be called after a write fails with EPIPE. Without it the destructor leaves a pending
  // SIGPIPE alone, as it may not stem from this feed.
  void raised() { raised_ = true; }

 private:
  sigset_t saved_;
  bool raised_ = false;
};

// Feeds the child's stdin from a string or a file, whichever the options name.
class InputFeed {
 public:
  // Keeps a reference to options.input, so the options must outlive the feed.
  explicit InputFeed(const RunOptions& options) : text_(options.input) {
    if (options.input_file) file_ = open_file(*options.input_file, O_RDONLY);
  }

  // The bytes to write next; empty at the end.
  std::string_view next() {
    if (!file_.valid()) return std::string_view(text_).substr(offset_);
    // Refills only once everything has been consumed, so repeated calls return the same bytes
    // until consume() moves on. If 65536 bytes were read and a write took 4096, the next call
    // returns the other 61440. At end of file the buffer shrinks to nothing and the view is empty.
    // A refill invalidates earlier views.
    if (offset_ == buffer_.size()) {
      buffer_.resize(kChunk);
      ssize_t n;
      while ((n = read(file_.get(), buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
      }
      if (n < 0) throw_errno("reading the input file");
      buffer_.resize(n);
      offset_ = 0;
    }
    return std::string_view(buffer_).substr(offset_);
  }
  void consume(size_t count) { offset_ += count; }

 private:
  const std::string& text_;
  UniqueFd file_;
  std::string buffer_;
  size_t offset_ = 0;
};

// The negative pid reaches the whole group led by the child, so processes it started die as well.
// The child must not have been reaped before, because the kernel may then reuse its number.
void kill_and_reap(pid_t pid) noexcept {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Makes sure a child started by a function that then throws does not outlive the test.
class ReapOnUnwind {
 public:
  explicit ReapOnUnwind(pid_t pid) : pid_(pid) {}
  ReapOnUnwind(const ReapOnUnwind&) = delete;
  ReapOnUnwind& operator=(const ReapOnUnwind&) = delete;
  ~ReapOnUnwind() {
    if (pid_ > 0) kill_and_reap(pid_);
  }
  // Called once the child has been reaped or a session has become responsible for it.
  void release() { pid_ = -1; }

 private:
  pid_t pid_;
};

// Waits until the child behind `pidfd` ends or `deadline` passes, unless `result` has timed out
// already; kills the child's process group on a time-out; then reaps the child into `result`.
void reap_into(RunResult& result, pid_t pid, const UniqueFd& pidfd, Clock::time_point deadline) {
  // A pidfd becomes readable when its process ends. A deadline already past still gets one poll
  // with 0 ms, so a child that has ended by then does not count as timed out.
  if (!result.timed_out && pidfd.valid()) {
    pollfd exited{pidfd.get(), POLLIN, 0};
    int ready;
    while ((ready = poll(&exited, 1, remaining_ms(deadline))) < 0 && errno == EINTR) {
    }
    result.timed_out = ready == 0;
  }
  if (result.timed_out) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  int status = 0;
  // wait4() is used for the resource usage; Linux gives ru_maxrss in KiB.
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw_errno("wait4");
  }
  const ExitStatus ended = decode(status);
  result.exit_code = ended.exit_code;
  result.signal = ended.signal;
  result.max_rss_kib = usage.ru_maxrss;
}

// Reads what is there into `sink`; closes `fd` at end of file.
void drain(UniqueFd& fd, std::string& sink) {
  char buffer[kChunk];
  ssize_t n = read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, n);
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    // Other read errors end the stream too, since callers loop for as long as the descriptor is
    // valid.
    fd.reset();
  }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

// Must not be given the number already held: that one is closed before the new one is stored.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp() replaces the X's in place, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw_errno("mkdtemp " + pattern);
  // mkdtemp() creates the directory with mode 0700, which would shut out a child running as
  // another user.
  if (chmod(pattern.c_str(), 0755) < 0) {
    // No destructor runs when a constructor throws, so the directory is removed here, with errno
    // kept across the rmdir().
    int error = errno;
    rmdir(pattern.c_str());
    errno = error;
    throw_errno("chmod " + pattern);
  }
  path_ = pattern;
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The directory owned so far moves into a local, whose destructor removes it when this block
    // ends.
    TempDir old(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  make_removable(path_);
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string TempDir::write_file(std::string_view name, std::string_view bytes, mode_t mode) const {
  std::string path = path_ + "/" + std::string(name);
  UniqueFd fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  // A write may take only part of the bytes, so the loop goes on with the rest.
  while (!bytes.empty()) {
    ssize_t n = write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("write " + path);
    bytes.remove_prefix(n);
  }
  // open() applies the umask and ignores the mode of a file that already exists: 0666 under umask
  // 022 would end up as 0644. Setting the mode through the open descriptor gives exactly what was
  // asked for.
  if (fchmod(fd.get(), mode) < 0) throw_errno("chmod " + path);
  return path;
}

TempDir make_dict_dir(const ProcessOptions& options) {
  TempDir dir("cinqlet-dict");
  if (options.dict_french) dir.write_file("french", *options.dict_french);
  // Runs after the word list has been written, so a test can change or remove that file.
  if (options.dict_setup) options.dict_setup(dir.path());
  return dir;
}

std::string describe(const ExitStatus& status) {
  // {2, 0} gives "exit 2" and {-1, 9} gives "signal 9 (Killed)".
  if (status.exit_code >= 0) return "exit " + std::to_string(status.exit_code);
  if (status.signal > 0) {
    return "signal " + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
  }
  return "no status";
}

// GoogleTest finds this overload by name and uses it to print a status in a failed comparison.
void PrintTo(const ExitStatus& status, std::ostream* os) {
  *os << describe(status);
}

// Goes on until the outputs reach their end and the child has ended, or the time-out strikes. A
// descendant that keeps an output open therefore keeps the call waiting too, and a time-out kills
// the whole group.
RunResult run(const std::string& binary, const RunOptions& options) {
  Launch launch(binary, options);
  // Created on first use, and removed only on return, when the child is gone.
  std::optional<TempDir> io_dir;
  auto io_file = [&](std::string_view name, std::string_view bytes) {
    if (!io_dir) io_dir.emplace("cinqlet-io");
    return io_dir->write_file(name, bytes);
  };

  UniqueFd child_in, child_out, child_err;  // the child's ends
  UniqueFd feed, out, err;                  // ours
  switch (options.stdin_mode) {
    case StdinMode::Pipe:
      std::tie(child_in, feed) = make_pipe();
      break;
    case StdinMode::File:
      child_in = open_file(
          options.input_file ? *options.input_file : io_file("stdin", options.input), O_RDONLY);
      break;
    case StdinMode::DevNull:
      child_in = open_file("/dev/null", O_RDONLY);
      break;
    case StdinMode::Closed:
      break;
    case StdinMode::WriteOnly:
      // The descriptor is open but not readable, so the child's reads fail with EBADF.
      child_in = open_file(io_file("stdin", ""), O_WRONLY);
      break;
  }
  switch (options.stdout_mode) {
    case StdoutMode::Pipe:
      std::tie(out, child_out) = make_pipe();
      break;
    case StdoutMode::ReaderClosed:
      // The read end dies with the temporary pair at the end of this statement, so the child's
      // writes meet SIGPIPE or EPIPE from the start.
      child_out = make_pipe().second;
      break;
    case StdoutMode::ReadOnly:
      child_out = open_file(io_file("stdout", ""), O_RDONLY);
      break;
    case StdoutMode::Closed:
      break;
  }
  // Kept as a plain number because IntoStdout borrows the descriptor that child_out owns.
  int child_err_fd = -1;
  switch (options.stderr_mode) {
    case StderrMode::Pipe:
      std::tie(err, child_err) = make_pipe();
      child_err_fd = child_err.get();
      break;
    case StderrMode::Closed:
      break;
    case StderrMode::ReaderClosed:
      child_err = make_pipe().second;
      child_err_fd = child_err.get();
      break;
    case StderrMode::IntoStdout:
      if (options.stdout_mode != StdoutMode::Pipe) {
        throw HarnessError("StderrMode::IntoStdout needs StdoutMode::Pipe");
      }
      child_err_fd = child_out.get();
      break;
  }

  SigpipeBlock sigpipe_block;
  auto deadline = Clock::now() + options.timeout;
  pid_t pid = launch.spawn({child_in.get(), child_out.get(), child_err_fd}, false);
  ReapOnUnwind reaper(pid);
  // With these still open here, the outputs would never reach their end, and writing to a child
  // that had closed its stdin would not fail with EPIPE.
  child_in.reset();
  child_out.reset();
  child_err.reset();

  RunResult result;
  std::optional<InputFeed> input;
  if (feed.valid()) {
    input.emplace(options);
    // Poll reports a pipe as writable when only part of a chunk fits, and a blocking write would
    // then stall the draining.
    set_nonblocking(feed.get());
  }
  for (UniqueFd* fd : {&out, &err}) {
    if (fd->valid()) set_nonblocking(fd->get());
  }

  // Feeding and draining go together: a child that answers each line as it reads would
  // otherwise block on a full output pipe while this side blocks on a full input pipe.
  while (feed.valid() || out.valid() || err.valid()) {
    // Everything has been written, so closing the pipe gives the child its end of input. The loop
    // condition is checked again, as no other descriptor may be left.
    if (feed.valid() && input->next().empty()) {
      feed.reset();
      continue;
    }
    pollfd polls[3];
    UniqueFd* owners[3];
    nfds_t count = 0;
    const std::pair<UniqueFd*, short> wanted[] = {{&feed, POLLOUT}, {&out, POLLIN}, {&err, POLLIN}};
    for (auto [fd, events] : wanted) {
      if (!fd->valid()) continue;
      polls[count] = {fd->get(), events, 0};
      owners[count++] = fd;
    }
    int left = remaining_ms(deadline);
    if (left == 0) {
      // Makes reap_into() skip its wait and kill the group at once.
      result.timed_out = true;
      break;
    }
    int ready = poll(polls, count, left);
    if (ready < 0 && errno != EINTR) throw_errno("poll");
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      // Hang-ups and errors count as well as data: reading is what reveals the end of a stream and
      // closes it.
      if (polls[i].revents == 0) continue;
      if (owners[i] != &feed) {
        drain(*owners[i], owners[i] == &out ? result.out : result.err);
        continue;
      }
      // Returns the same bytes as the check at the top of the loop, since nothing has been
      // consumed in between.
      std::string_view bytes = input->next();
      ssize_t n = write(feed.get(), bytes.data(), bytes.size());
      if (n > 0) {
        input->consume(n);
      } else if (n < 0 && errno == EPIPE) {
        sigpipe_block.raised();
        feed.reset();  // it stopped reading: what it did not take is not ours to force
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        throw_errno("writing the child's stdin");
      }
    }
  }

  // Closed outputs do not mean that the child has ended, so the rest of the time-out is spent
  // waiting for that.
  reap_into(result, pid, UniqueFd(pidfd_open(pid)), deadline);
  reaper.release();
  return result;
}

PipeSession::PipeSession(const std::string& binary, const ProcessOptions& options) {
  Launch launch(binary, options);
  auto [child_in, input] = make_pipe();
  auto [out, child_out] = make_pipe();
  auto [err, child_err] = make_pipe();
  pid_t pid = launch.spawn({child_in.get(), child_out.get(), child_err.get()}, false);
  // If the constructor throws, the session's destructor does not run; until release() this guard
  // is what ends the child.
  ReapOnUnwind reaper(pid);
  // Only the child may hold the write ends of its outputs, so that their end reads as end of
  // output here.
  child_in.reset();
  child_out.reset();
  child_err.reset();
  // Each end is its own open file: the child's descriptors stay blocking.
  for (int fd : {input.get(), out.get(), err.get()}) set_nonblocking(fd);
  // The child has not been reaped yet, so its pid cannot have passed to another process.
  pidfd_.reset(pidfd_open(pid));
  if (!pidfd_.valid()) throw_errno("pidfd_open");
  input_ = std::move(input);
  stdout_ = std::move(out);
  stderr_ = std::move(err);
  reaper.release();
  pid_ = pid;
  dirs_ = std::move(launch.dirs);
}

PipeSession::~PipeSession() {
  if (pid_ > 0 && !reaped_) kill_and_reap(pid_);
}

// Waits up to `wait` and takes at most one chunk from each output that is ready. `until_writable`
// also ends the wait when the input pipe has room, but the writing is left to write(). With
// nothing left to watch, the poll is a plain sleep.
void PipeSession::pump(std::chrono::milliseconds wait, bool until_writable) {
  pollfd polls[3];
  UniqueFd* owners[3];
  nfds_t count = 0;
  const std::pair<UniqueFd*, short> wanted[] = {
      {&stdout_, POLLIN}, {&stderr_, POLLIN}, {&input_, until_writable ? POLLOUT : 0}};
  for (auto [fd, events] : wanted) {
    // Poll reports errors even when no events are asked for, so a child that had stopped reading
    // would end each wait at once if its input stayed in the list.
    if (!fd->valid() || events == 0) continue;
    polls[count] = {fd->get(), events, 0};
    owners[count++] = fd;
  }
  const int ready = poll(polls, count, static_cast<int>(wait.count()));
  if (ready < 0 && errno != EINTR) throw_errno("poll");
  for (nfds_t i = 0; ready > 0 && i < count; ++i) {
    if (polls[i].revents == 0 || owners[i] == &input_) continue;
    drain(*owners[i], owners[i] == &stdout_ ? out_ : err_);
  }
}

// Asks without waiting and does not reap, so finish() can still collect the status.
bool PipeSession::ended() const {
  pollfd exit{pidfd_.get(), POLLIN, 0};
  return poll(&exit, 1, 0) > 0;
}

void PipeSession::write(std::string_view bytes) {
  if (!input_.valid()) throw HarnessError("PipeSession::write: the input is closed");
  SigpipeBlock sigpipe_block;
  // One limit for the whole text, not for each write.
  const auto deadline = Clock::now() + 10s;
  while (!bytes.empty()) {
    const ssize_t n = ::write(input_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(n);
      continue;
    }
    if (n < 0 && errno == EPIPE) {
      sigpipe_block.raised();
      throw HarnessError("writing the child's stdin: it stopped reading");
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw_errno("writing the child's stdin");
    const int left = remaining_ms(deadline);
    if (left == 0) throw HarnessError("writing the child's stdin: timed out");
    // The pipe is full: the child may be waiting for its output to be read first.
    pump(std::chrono::milliseconds(left), true);
  }
}

testing::AssertionResult PipeSession::wait_reading_input(std::chrono::milliseconds timeout) {
  if (!input_.valid()) throw HarnessError("PipeSession::wait_reading_input: the input is closed");
  const auto deadline = Clock::now() + timeout;
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  std::string last;
  for (;;) {
    // The kernel shows the system call of a sleeping task only, so a read shown here is one
    // that found the pipe empty after everything written so far had been woken up to.
    std::ifstream file(path);
    std::getline(file, last);
    std::istringstream fields(last);
    long number = -1;
    std::string descriptor;
    // The file starts with the call's number and its first argument. On x86-64 a read from stdin
    // begins "0 0x0"; a running task shows "running", which fails to parse as a number.
    if (fields >> number >> descriptor && number == SYS_read && descriptor == "0x0") {
      // Bytes still in the pipe mean that the child has input left to take and is not yet waiting
      // for more.
      int unread = -1;
      if (ioctl(input_.get(), FIONREAD, &unread) < 0) throw_errno("FIONREAD on the input pipe");
      if (unread == 0) return testing::AssertionSuccess();
    }
    if (ended()) {
      return testing::AssertionFailure() << "process " << pid_ << " ended while input was awaited";
    }
    if (Clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "process " << pid_ << " never blocked reading its input; last syscall: " << last;
    }
    // Sets the pace of the loop and drains the outputs, on which the child could otherwise block
    // before it gets to its read.
    pump(1ms);
  }
}

std::string PipeSession::read_stdout_pending() {
  // Starting from npos guarantees a first drain; the loop ends when a drain adds nothing.
  for (size_t before = std::string::npos; stdout_.valid() && out_.size() != before;) {
    before = out_.size();
    drain(stdout_, out_);
  }
  // With 10 bytes collected and 4 handed out earlier, this returns the last 6. out_ itself stays
  // whole for finish().
  std::string pending = out_.substr(out_handed_);
  out_handed_ = out_.size();
  return pending;
}

RunResult PipeSession::finish(std::chrono::milliseconds timeout) {
  if (reaped_) throw HarnessError("PipeSession::finish: already finished");
  const auto deadline = Clock::now() + timeout;
  // Gives the child its end of input, which many programs need before they finish.
  input_.reset();
  RunResult result;
  for (int left; (stdout_.valid() || stderr_.valid()) && (left = remaining_ms(deadline)) > 0;) {
    pump(std::chrono::milliseconds(left));
  }
  // An output still open at this point means the deadline has passed, so reap_into() kills the
  // group.
  result.timed_out = stdout_.valid() || stderr_.valid();
  reap_into(result, pid_, pidfd_, deadline);
  reaped_ = true;
  // All output since the start, including what read_stdout_pending() has already returned.
  result.out = out_;
  result.err = err_;
  return result;
}

PtySession::PtySession(const std::string& binary, const PtyOptions& options) {
  Launch launch(binary, options);
  int master = -1;
  int slave = -1;
  winsize size{options.rows, options.cols, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) < 0) throw_errno("openpty");
  master_.reset(master);
  UniqueFd slave_fd(slave);
  for (int fd : {master, slave}) {
    // openpty() does not set the flag. An inherited master would keep the terminal alive in the
    // child.
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) throw_errno("fcntl FD_CLOEXEC");
  }
  // Set before the launch, so the child finds the terminal without echo, line editing or signal
  // keys from its first instruction.
  if (options.raw) {
    termios modes;
    if (tcgetattr(slave, &modes) < 0) throw_errno("tcgetattr");
    cfmakeraw(&modes);
    if (tcsetattr(slave, TCSANOW, &modes) < 0) throw_errno("tcsetattr");
  }
  if (options.slave_mode && fchmod(slave, *options.slave_mode) < 0) throw_errno("fchmod slave");
  set_nonblocking(master);
  UniqueFd child_in;
  int in_fd = slave;
  if (options.stdin_write_only) {
    char name[256];
    if (ptsname_r(master, name, sizeof name) != 0) throw_errno("ptsname_r");
    // Still a terminal, but the child's reads from it fail. O_NOCTTY keeps it from becoming the
    // test process's own controlling terminal.
    child_in = open_file(name, O_WRONLY | O_NOCTTY);
    in_fd = child_in.get();
  }
  UniqueFd child_out;
  int out_fd = slave;
  switch (options.stdout_mode) {
    case PtyStdout::Terminal:
      break;
    case PtyStdout::Pipe:
      std::tie(stdout_, child_out) = make_pipe();
      set_nonblocking(stdout_.get());
      out_fd = child_out.get();
      break;
    case PtyStdout::Closed:
      out_fd = -1;
      break;
  }
  // Descriptor 0 has to be the terminal here, because child_main() claims its controlling terminal
  // through it.
  pid_t pid = launch.spawn({in_fd, out_fd, options.stderr_closed ? -1 : slave}, true);
  ReapOnUnwind reaper(pid);
  // Only the child may hold the slave now, so that its end reads as end of output here; the
  // same goes for the write end of its standard output.
  slave_fd.reset();
  child_in.reset();
  child_out.reset();
  pidfd_.reset(pidfd_open(pid));
  if (!pidfd_.valid()) throw_errno("pidfd_open");
  reaper.release();
  pid_ = pid;
  dirs_ = std::move(launch.dirs);
}

// The source is left with pid -1, so its destructor kills nothing.
PtySession::PtySession(PtySession&& other) noexcept
    : dirs_(std::move(other.dirs_)),
      master_(std::move(other.master_)),
      pidfd_(std::move(other.pidfd_)),
      pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      eof_(other.eof_),
      transcript_(std::move(other.transcript_)),
      pending_(std::move(other.pending_)),
      stdout_(std::move(other.stdout_)) {}

PtySession& PtySession::operator=(PtySession&& other) noexcept {
  if (this != &other) {
    // Must come first: the old child has to be gone before its pid is overwritten and its
    // directories are removed.
    close();
    dirs_ = std::move(other.dirs_);
    master_ = std::move(other.master_);
    pidfd_ = std::move(other.pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    eof_ = other.eof_;
    transcript_ = std::move(other.transcript_);
    pending_ = std::move(other.pending_);
    stdout_ = std::move(other.stdout_);
  }
  return *this;
}

PtySession::~PtySession() {
  close();
}

void PtySession::close() noexcept {
  // Once wait() has stored a status the child is reaped and its pid no longer belongs to this
  // session.
  if (pid_ > 0 && !status_) kill_and_reap(pid_);
  pid_ = -1;
}

// Returns false once the terminal has reached its end. True means only that more may come, so it
// is also the answer when the wait ran out without data.
bool PtySession::pump(std::chrono::milliseconds wait) {
  if (eof_) return false;
  pollfd readable{master_.get(), POLLIN, 0};
  int ready = poll(&readable, 1, static_cast<int>(wait.count()));
  if (ready < 0 && errno != EINTR) throw_errno("poll on the terminal");
  if (ready <= 0) return true;
  char buffer[kChunk];
  ssize_t n = read(master_.get(), buffer, sizeof buffer);
  if (n > 0) {
    // The transcript keeps everything ever read; pending_ loses what take() hands out.
    transcript_.append(buffer, n);
    pending_.append(buffer, n);
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    eof_ = true;  // EIO: every holder of the slave is gone
  }
  return !eof_;
}

// A count beyond the end takes everything, as substr() and erase() both stop there.
std::string PtySession::take(size_t count) {
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, count);
  return taken;
}

std::string PtySession::read_until(std::string_view needle, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looks at what is already there before waiting. With "1. 2. " pending, the needle "1. "
    // returns "1. " and leaves "2. " for the next call.
    if (size_t at = pending_.find(needle); at != std::string::npos) {
      return take(at + needle.size());
    }
    int left = remaining_ms(deadline);
    // On a time-out or at the end the text comes back without the needle, so the caller has to
    // check for it.
    if (left == 0 || !pump(std::chrono::milliseconds(left))) return take(pending_.size());
  }
}

std::string PtySession::read_pending() {
  // Goes on while each pump adds something, and stops at the first that finds the terminal empty.
  for (size_t before = transcript_.size(); pump(0ms) && transcript_.size() != before;) {
    before = transcript_.size();
  }
  return take(pending_.size());
}

std::string PtySession::read_to_end(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (int left; (left = remaining_ms(deadline)) > 0 && pump(std::chrono::milliseconds(left));) {
  }
  return take(pending_.size());
}

void PtySession::write(std::string_view bytes) {
  auto deadline = Clock::now() + 10s;
  while (!bytes.empty()) {
    ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw_errno("writing to the terminal");
    // The input queue is full: the child may be waiting for its output to be read first.
    if (remaining_ms(deadline) == 0) throw HarnessError("writing to the terminal: timed out");
    // After the end pump() returns at once, so the sleep keeps this loop from spinning until its
    // deadline.
    if (!pump(10ms)) std::this_thread::sleep_for(10ms);
  }
}

std::string PtySession::read_stdout_pending() {
  if (!stdout_.valid()) throw HarnessError("read_stdout_pending: standard output is no pipe");
  std::string out;
  char buffer[kChunk];
  ssize_t n;
  // Stops at 0, the end of the output, or at EAGAIN, an empty pipe whose writer is still there.
  while ((n = read(stdout_.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buffer, n);
  }
  if (n < 0 && errno != EAGAIN) throw_errno("reading the child's standard output");
  return out;
}

std::string PtySession::read_stdout_to_end(std::chrono::milliseconds timeout) {
  if (!stdout_.valid()) throw HarnessError("read_stdout_to_end: standard output is no pipe");
  auto deadline = Clock::now() + timeout;
  std::string out;
  char buffer[kChunk];
  for (;;) {
    ssize_t n = read(stdout_.get(), buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, n);
      continue;
    }
    if (n == 0) return out;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) throw_errno("reading the child's standard output");
    int left = remaining_ms(deadline);
    // A time-out returns what has arrived so far, without an error.
    if (left == 0) return out;
    // The terminal is drained meanwhile, so that a child writing to both cannot block on it.
    pollfd polls[2] = {{stdout_.get(), POLLIN, 0}, {master_.get(), POLLIN, 0}};
    // After its end the terminal would report a hang-up on each poll and turn the wait into a busy
    // loop, so it is left out.
    if (poll(polls, eof_ ? 1 : 2, left) < 0 && errno != EINTR) throw_errno("poll");
    if (!eof_ && polls[1].revents != 0) pump(0ms);
  }
}

std::optional<ExitStatus> PtySession::wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!status_ && pid_ > 0) {
    int status;
    // Checked before the deadline, so a zero time-out still notices a child that has ended. The
    // stored status makes later calls return the same answer, and an empty result means it is
    // still running.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done < 0 && errno != EINTR) throw_errno("waitpid");
    if (done == pid_) {
      status_ = decode(status);
      break;
    }
    int left = remaining_ms(deadline);
    if (left == 0) break;
    // The pidfd wakes the loop when the child ends; the terminal is watched too, because a child
    // blocked on a full one would never end.
    pollfd polls[2] = {{pidfd_.get(), POLLIN, 0}, {master_.get(), POLLIN, 0}};
    if (poll(polls, eof_ ? 1 : 2, left) < 0 && errno != EINTR) throw_errno("poll");
    if (polls[1].revents != 0 && !eof_) pump(0ms);
  }
  return status_;
}

void PtySession::kill(int signal) {
  // Signals the whole group, and does nothing once the child has been reaped.
  if (pid_ > 0 && !status_) ::kill(-pid_, signal);
}

// A quote inside the word closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'. An empty word becomes '' and so remains an argument.
std::string shell_quote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Does in shell what child_main() does for dict_dir, for commands started by something other than
// a Launch, such as a shell in a tmux pane.
std::string fixture_command(const std::string& dict_dir, const std::string& binary,
                            const std::vector<std::string>& args) {
  // The paths travel as positional parameters, so the inner script itself needs no quoting.
  constexpr const char* kScript =
      "d=$1; shift; "
      "if [ ! -d /usr/share/dict ]; then "
      "mount -t tmpfs -o mode=0755 tmpfs /usr/share && mkdir /usr/share/dict || exit 127; fi; "
      "mount --bind \"$d\" /usr/share/dict || exit 127; exec \"$@\"";
  // The "sh" after the script fills $0, so the directory is $1. After the shift, "$@" holds the
  // binary and its arguments.
  std::string command = "unshare -m sh -c " + shell_quote(kScript) + " sh " +
                        shell_quote(dict_dir) + " " + shell_quote(binary);
  for (const auto& arg : args) command += " " + shell_quote(arg);
  return command;
}

TmuxSession::TmuxSession(const std::string& command_line, const TmuxOptions& options)
    : work_("cinqlet-tmux"), env_(options.env) {
  // The process id keeps apart test programs running side by side; the counter does so for
  // sessions within one of them.
  static std::atomic<int> counter = 0;
  name_ = "cinqlet-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // Read when the server starts, hence before the command runs.
  work_.write_file("tmux.conf",
                   "set -g default-shell /bin/sh\nset -g remain-on-exit on\nset -g status off\n"
                   "set -s escape-time 0\n");
  // tmux's own remain-on-exit scrolls the screen up a line to print its notice, so the pane
  // is kept alive by a shell that records the status and sleeps. Its trap is a handler, not
  // SIG_IGN, so the command still starts with SIGINT and SIGQUIT at their defaults.
  std::string status = shell_quote(work_.path() + "/status");
  // The status is written under another name and then renamed, so wait_exit() finds either no file
  // or a complete number.
  std::string wrapped = "trap : INT QUIT\n" + command_line + "\nprintf %s \"$?\" >" + status +
                        ".new && mv " + status + ".new " + status + "\nexec sleep infinity";
  RunResult started = tmux({"new-session", "-d", "-s", name_, "-x", std::to_string(options.cols),
                            "-y", std::to_string(options.rows), wrapped});
  if (started.status() != ExitStatus{0, 0}) {
    std::string error = "tmux new-session: " + describe(started.status()) + ": " + started.err;
    // The destructor does not run after a throw from here, so a server that did start is stopped
    // by hand.
    close();
    throw HarnessError(error);
  }
}

TmuxSession::TmuxSession(TmuxSession&& other) noexcept
    : work_(std::move(other.work_)),
      name_(std::exchange(other.name_, {})),
      env_(std::move(other.env_)) {}

TmuxSession& TmuxSession::operator=(TmuxSession&& other) noexcept {
  if (this != &other) {
    // Has to precede the move into work_, because the socket that reaches the old server lies in
    // the old directory.
    close();
    work_ = std::move(other.work_);
    name_ = std::exchange(other.name_, {});
    env_ = std::move(other.env_);
  }
  return *this;
}

TmuxSession::~TmuxSession() {
  close();
}

void TmuxSession::close() noexcept {
  if (name_.empty()) return;
  try {
    // A failing tmux command shows only in the result, which is dropped here: the server may be
    // gone already.
    tmux({"kill-session", "-t", name_});
    tmux({"kill-server"});
  } catch (...) {
    // Nothing sensible to do from a destructor; the private server dies with its last session.
  }
  name_.clear();
}

RunResult TmuxSession::tmux(std::vector<std::string> args) {
  RunOptions options;
  // A socket of its own (-S rather than -L, which would leave it in /tmp/tmux-UID) keeps the
  // user's server out of reach and goes away with the work directory.
  options.args = {"-u", "-S", work_.path() + "/socket", "-f", work_.path() + "/tmux.conf"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = env_;
  options.stdin_mode = StdinMode::DevNull;
  options.timeout = 10s;
  return run(kTmux, options);
}

void TmuxSession::send_text(std::string_view text) {
  // -l sends the text as it stands, so "Enter" is typed as five letters, and -- lets it begin with
  // a dash.
  RunResult sent = tmux({"send-keys", "-t", name_, "-l", "--", std::string(text)});
  if (sent.exit_code != 0) throw HarnessError("tmux send-keys: " + sent.err);
}

void TmuxSession::send_key(std::string_view key) {
  // Without -l tmux reads names such as Enter or C-c as keys.
  RunResult sent = tmux({"send-keys", "-t", name_, std::string(key)});
  if (sent.exit_code != 0) throw HarnessError("tmux send-keys: " + sent.err);
}

std::string TmuxSession::capture(bool escapes) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", name_};
  // Gives "capture-pane -p -e -t name"; -e keeps the colour and attribute sequences in the text.
  if (escapes) args.insert(args.begin() + 2, "-e");
  RunResult captured = tmux(args);
  if (captured.exit_code != 0) throw HarnessError("tmux capture-pane: " + captured.err);
  return captured.out;
}

testing::AssertionResult TmuxSession::wait_for(std::string_view needle,
                                               std::chrono::milliseconds timeout, bool escapes) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Captured before the deadline is checked, so even a zero time-out looks at the screen once.
    std::string screen = capture(escapes);
    if (screen.find(needle) != std::string::npos) return testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      return testing::AssertionFailure() << "\"" << needle << "\" not on the screen after "
                                         << timeout.count() << " ms; the screen:\n"
                                         << screen;
    }
    std::this_thread::sleep_for(20ms);
  }
}

std::optional<int> TmuxSession::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    std::ifstream file(work_.path() + "/status");
    int status;
    // Fails while the file does not exist yet, which leads to another round. The number is the
    // shell's $?, so a command ended by SIGINT gives 128 + 2 = 130.
    if (file >> status) return status;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace cinqlet_test
