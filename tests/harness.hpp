// End-to-end test harness: runs a binary as a separate process with real pipes (fed all at once
// or held open and fed as it goes), a real pseudo-terminal or a tmux pane, optionally on a private
// word list mounted over /usr/share/dict, and hands back the exact bytes it wrote and how it ended.
//
// Every failure of the harness itself (a pipe, a mount, an exec that could not be made) is
// thrown as HarnessError, whose message names the step and the errno text, so that a test
// which cannot set up its case fails loudly instead of passing or skipping.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cinqlet_test {

using namespace std::chrono_literals;

class HarnessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An owned file descriptor. -1 means none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A fresh directory under /tmp (world-searchable, so it can hold what uid 65534 runs), removed with
// all its contents on destruction, whatever modes the test left on what is inside.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "cinqlet-test");
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // Creates (or truncates) path()/name holding `bytes`, with `mode`; returns the full path.
  std::string write_file(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;

 private:
  std::string path_;
};

// Prepares a directory that stands for /usr/share/dict; it receives the directory's path.
using DictSetup = std::function<void(const std::string& dir)>;

// What a run, a pseudo-terminal session and a fixture command have in common.
struct ProcessOptions {
  std::vector<std::string> args;  // after argv[0]
  // argv[0]; by default the binary path as given, even when a copy is what gets executed.
  std::optional<std::string> argv0;
  // Exec with argc == 0. Linux then supplies a single empty argv[0] to the new program.
  bool empty_argv = false;
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};  // exactly the child's environment

  // The word-list fixture. When either is set, the child gets a private mount namespace in
  // which a fresh directory is bind-mounted over /usr/share/dict: `dict_french` becomes the
  // file `french` in it, then `dict_setup` may add or change anything. With neither, the
  // child sees the host's real /usr/share/dict.
  std::optional<std::string> dict_french;
  DictSetup dict_setup;

  // Run as uid/gid 65534 with no supplementary groups (from a world-readable copy of the
  // binary, in the working directory /), so that permission checks apply.
  bool as_nobody = false;
  // Start with SIGINT ignored, as a shell does for a background job. Otherwise SIGPIPE,
  // SIGINT, SIGTERM, SIGHUP, SIGQUIT and every other signal start at SIG_DFL, all unblocked.
  bool ignore_sigint = false;
};

enum class StdinMode {
  Pipe,       // a pipe fed with the input, then closed
  File,       // a regular file holding the input
  DevNull,    // /dev/null
  Closed,     // descriptor 0 not open at all
  WriteOnly,  // a file opened O_WRONLY on descriptor 0
};

enum class StdoutMode {
  Pipe,          // a pipe, captured
  ReaderClosed,  // a pipe whose read end is closed before exec
  ReadOnly,      // a file opened O_RDONLY on descriptor 1
  Closed,        // descriptor 1 not open at all
};

enum class StderrMode {
  Pipe,          // a pipe of its own, captured in RunResult::err
  Closed,        // descriptor 2 not open at all
  ReaderClosed,  // a pipe whose read end is closed before exec
  IntoStdout,    // the very pipe of standard output (StdoutMode::Pipe only), so that
                 // RunResult::out shows how the bytes of the two streams interleave
};

struct RunOptions : ProcessOptions {
  StdinMode stdin_mode = StdinMode::Pipe;
  std::string input;
  // When set, the input is this file's contents instead of `input` (streamed into the pipe,
  // or opened directly for StdinMode::File), so a huge input need not sit in memory.
  std::optional<std::string> input_file;
  StdoutMode stdout_mode = StdoutMode::Pipe;
  StderrMode stderr_mode = StderrMode::Pipe;
  // Past this the whole process group is killed with SIGKILL.
  std::chrono::milliseconds timeout = 30s;
};

struct ExitStatus {
  int exit_code = -1;  // when it exited, else -1
  int signal = 0;      // the signal that killed it, else 0
  bool operator==(const ExitStatus&) const = default;
};

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;
  int signal = 0;
  bool timed_out = false;
  // wait4's ru_maxrss. The kernel counts in it the resident size of the forked copy of the
  // test process just before exec, so it is the binary's own peak only when that is larger:
  // keep big inputs in a file (input_file), not in the test's memory.
  long max_rss_kib = 0;

  ExitStatus status() const { return {exit_code, signal}; }
};

// Runs `binary` to completion (or the time-out) and returns what it wrote and how it ended.
// Throws HarnessError when the harness cannot set the process up.
RunResult run(const std::string& binary, const RunOptions& options = {});

// Readable text for failure messages: "exit 3", "signal 2 (Interrupt)".
std::string describe(const ExitStatus& status);
void PrintTo(const ExitStatus& status, std::ostream* os);

// Prepares, in a new TempDir, the directory the options would mount over /usr/share/dict.
TempDir make_dict_dir(const ProcessOptions& options);

// A binary running on three pipes, its standard input held open by the test and fed as it
// goes, so that what has reached standard output can be looked at while the binary waits for
// more input. Its output is read (and kept) whenever the session waits, so a chatty binary cannot
// block on a full pipe.
class PipeSession {
 public:
  explicit PipeSession(const std::string& binary, const ProcessOptions& options = {});
  PipeSession(const PipeSession&) = delete;
  PipeSession& operator=(const PipeSession&) = delete;
  // Kills the process group with SIGKILL and reaps the child if it still runs.
  ~PipeSession();

  // Writes all of `bytes` to its standard input; throws HarnessError when it cannot.
  void write(std::string_view bytes);
  // Waits until it sleeps in a read of descriptor 0 and the input pipe is empty: it has taken
  // every byte written so far, and every write it made before that read is in its pipes.
  testing::AssertionResult wait_reading_input(std::chrono::milliseconds timeout = 10s);
  // What has reached its standard output and was not yet handed out, without waiting.
  std::string read_stdout_pending();
  // Closes its standard input, reads both outputs until every writer has closed them and waits
  // for it to end (at most `timeout`, then it is killed). `out` and `err` hold everything it
  // wrote since the start, handed out or not.
  RunResult finish(std::chrono::milliseconds timeout = 30s);
  pid_t pid() const { return pid_; }

 private:
  // Reads what its outputs hold, waiting at most `wait` for something to come (or, when
  // `until_writable`, for room in the input pipe).
  void pump(std::chrono::milliseconds wait, bool until_writable = false);
  bool ended() const;

  std::vector<TempDir> dirs_;  // the fixture and the binary's copy, kept while it runs
  UniqueFd input_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  UniqueFd pidfd_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string out_;
  size_t out_handed_ = 0;
  std::string err_;
};

enum class PtyStdout {
  Terminal,  // the terminal, like descriptors 0 and 2
  Pipe,      // a pipe, captured apart from the terminal
  Closed,    // descriptor 1 not open at all
};

struct PtyOptions : ProcessOptions {
  unsigned short rows = 24;
  unsigned short cols = 80;
  // cfmakeraw on the terminal before exec; otherwise the kernel's defaults stand (canonical
  // input, echo, ISIG, ONLCR).
  bool raw = false;
  // What the child gets on descriptor 1. With Pipe the test reads it through
  // read_stdout_pending and read_stdout_to_end while the child waits on the terminal.
  PtyStdout stdout_mode = PtyStdout::Terminal;
  // Descriptor 2 not open at all, instead of the terminal.
  bool stderr_closed = false;
  // Descriptor 0 is the terminal opened anew for writing only (still the controlling one).
  bool stdin_write_only = false;
  // The terminal's mode, set on the slave (which the test process owns) before the child
  // starts; 0620 keeps an as_nobody child from opening the terminal anew.
  std::optional<mode_t> slave_mode;
};

// A binary running with a fresh pseudo-terminal as its stdin, stdout, stderr and controlling
// terminal, in a session of its own, so that writing 0x03 is a real Ctrl-C. Everything the
// master yields is kept: the read functions hand out what has not been handed out yet.
class PtySession {
 public:
  explicit PtySession(const std::string& binary, const PtyOptions& options = {});
  PtySession(PtySession&& other) noexcept;
  PtySession& operator=(PtySession&& other) noexcept;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  // Kills the process group with SIGKILL and reaps the child if it still runs.
  ~PtySession();

  // Reads until `needle` has appeared in the bytes not yet handed out, or the time-out, or the
  // end of output. Returns those bytes up to and including the needle, or all of them when it
  // did not appear.
  std::string read_until(std::string_view needle, std::chrono::milliseconds timeout = 10s);
  // Whatever can be read right now without waiting, plus what was not yet handed out.
  std::string read_pending();
  // Reads until end of output (every holder of the terminal gone) or the time-out.
  std::string read_to_end(std::chrono::milliseconds timeout = 10s);
  // Everything read so far, handed out or not.
  const std::string& transcript() const { return transcript_; }

  void write(std::string_view bytes);

  // With PtyStdout::Pipe: whatever the child's standard output holds right now, not
  // yet handed out, without waiting. Throws HarnessError without that pipe.
  std::string read_stdout_pending();
  // Reads the standard output pipe until every writer has closed it, or the time-out.
  std::string read_stdout_to_end(std::chrono::milliseconds timeout = 10s);

  // Waits for the child to end, draining the master meanwhile (so a chatty child cannot block
  // on a full terminal); nullopt on time-out.
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout = 10s);
  void kill(int signal = SIGKILL);
  pid_t pid() const { return pid_; }
  int master_fd() const { return master_.get(); }

 private:
  // Reads once from the master, waiting at most `wait`; false at end of output.
  bool pump(std::chrono::milliseconds wait);
  std::string take(size_t count);

  void close() noexcept;

  std::vector<TempDir> dirs_;  // the fixture and the binary's copy, kept while it runs
  UniqueFd master_;
  UniqueFd pidfd_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  bool eof_ = false;
  std::string transcript_;
  std::string pending_;
  UniqueFd stdout_;  // the read end of the child's standard output, with PtyStdout::Pipe
};

// Quotes `word` for a POSIX shell.
std::string shell_quote(std::string_view word);

// A shell command line that runs `binary` with `args` in a private mount namespace where
// `dict_dir` is bind-mounted over /usr/share/dict (for programs such as tmux that take a
// command line). Needs root, like the fixture of run().
std::string fixture_command(const std::string& dict_dir, const std::string& binary,
                            const std::vector<std::string>& args = {});

struct TmuxOptions {
  unsigned short cols = 80;
  unsigned short rows = 24;
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
};

// A detached tmux session on a private server (a socket in its own temporary directory), with no
// status line, so the pane is exactly cols x rows. The command line runs under /bin/sh; after it
// ends the pane stays, showing the screen exactly as the command left it, and its exit status can
// be read. The command's environment is `env` plus what tmux adds (TERM, TMUX, ...). The
// destructor kills the session and the server.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& command_line, const TmuxOptions& options = {});
  TmuxSession(TmuxSession&& other) noexcept;
  TmuxSession& operator=(TmuxSession&& other) noexcept;
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  ~TmuxSession();

  const std::string& name() const { return name_; }
  void send_text(std::string_view text);  // literally, no key names
  void send_key(std::string_view key);    // a tmux key name: "Enter", "C-c", "BSpace"...
  void enter() { send_key("Enter"); }
  // The visible pane, with colour and attribute escapes when `escapes`.
  std::string capture(bool escapes = false);
  // Polls the pane until it contains `needle`; on failure the message shows the last screen.
  testing::AssertionResult wait_for(std::string_view needle,
                                    std::chrono::milliseconds timeout = 10s, bool escapes = false);
  // Waits for the command to end; its exit status as the shell gives it (128 + N for a signal
  // N), or nullopt on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s);

 private:
  RunResult tmux(std::vector<std::string> args);
  void close() noexcept;

  TempDir work_;
  std::string name_;
  std::vector<std::string> env_;
};

}  // namespace cinqlet_test
