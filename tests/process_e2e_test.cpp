// The process frame and the command line seen from outside: the built binaries run on real
// pipes and pseudo-terminals, and what they write and how they end is compared byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_output.hpp"
#include "harness.hpp"

namespace cinqlet_test {
namespace {

const std::string GAME = CINQLET_BINARY;
const std::string PROBE = FRAME_PROBE_BINARY;

// The only five-letter line, so it is the secret word.
constexpr const char* ONE_WORD_LIST = "abaca\nmot\nailleurs\n";

// The row of a first guess that is the secret word: every letter white on green.
std::string winning_row(std::string_view word) {
  std::string row = "1. ";
  for (char letter : word) row += std::string("\x1b[97;42m") + letter + "\x1b[0m";
  return row + "\n";
}

// A game on the one-word list after the input "zzzzz\nabaca\n": the rejected line, then the win.
std::string rejected_then_won() {
  return HEADER + "1. " + ERASE + "1. " + ERASE + winning_row("abaca") + WIN;
}

// With ONLCR, as a terminal in its default modes shows output.
std::string on_cooked_terminal(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string read_proc(pid_t pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string fd_target(pid_t pid, long fd) {
  char target[512];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t size = readlink(link.c_str(), target, sizeof target);
  return size < 0 ? std::string() : std::string(target, static_cast<size_t>(size));
}

// The number after "`key`:" in a /proc file of `pid`, in `base`; -1 when it is missing.
long proc_field(pid_t pid, const std::string& file, const std::string& key, int base = 10) {
  const std::string text = read_proc(pid, file);
  const size_t at = text.find(key + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + key.size() + 1, nullptr, base);
}

// The read calls that `pid` has completed so far.
long completed_reads(pid_t pid) {
  return proc_field(pid, "io", "syscr");
}

// Waits until `pid` has completed more than `after` reads and sits in a read of what its
// descriptor 0 refers to (the descriptor itself or the terminal opened anew). Every write it
// made before is then out of its hands, so what has not arrived is still in its buffer.
testing::AssertionResult wait_reading_stdin(pid_t pid, long after = -1,
                                            std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last;
  for (;;) {
    last = read_proc(pid, "syscall");
    std::istringstream fields(last);
    long number = -1;
    std::string first_argument;
    if (fields >> number >> first_argument && number == 0 && completed_reads(pid) > after) {
      const long fd = std::stol(first_argument, nullptr, 16);
      if (fd_target(pid, fd) == fd_target(pid, 0)) return testing::AssertionSuccess();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "process " << pid << " never blocked reading its input; last syscall: " << last;
    }
    std::this_thread::sleep_for(2ms);
  }
}

// ---------------------------------------------------------------------------------------------
// Standard streams that cannot serve, failure reports and the exit steps, on plain descriptors.

struct FrameCase {
  std::string name = {};
  std::string binary = {};
  std::vector<std::string> args = {};
  StdinMode stdin_mode = StdinMode::Pipe;
  StdoutMode stdout_mode = StdoutMode::Pipe;
  StderrMode stderr_mode = StderrMode::Pipe;
  std::string out = {};
  std::string err = {};
  ExitStatus status = {};
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string UNABLE_TO_GET_INFO =
    "Unhandled exception: Unable to get info: Bad file descriptor (IoError)\n";
const std::string NOT_FOR_READING = "Unhandled exception: File not open for reading (IoError)\n";

class ProcessFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(ProcessFrame, WritesExactlyAndEndsWithTheStatus) {
  const FrameCase& c = GetParam();
  RunOptions options;
  options.args = c.args;
  options.stdin_mode = c.stdin_mode;
  options.stdout_mode = c.stdout_mode;
  options.stderr_mode = c.stderr_mode;
  options.input = "zzzzz\nabaca\n";
  options.dict_french = ONE_WORD_LIST;
  options.timeout = 20s;
  const RunResult result = run(c.binary, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessFrame,
    testing::Values(
        // The harness starts the game with SIGPIPE at its default: only the game's own
        // ignoring turns the lost reader into a reported write failure.
        FrameCase{.name = "ReaderOfStdoutGone",
                  .binary = GAME,
                  .stdout_mode = StdoutMode::ReaderClosed,
                  .err = "Unhandled exception: Error writing file: Broken pipe (IoError)\n",
                  .status = {1, 0}},
        FrameCase{.name = "StdinClosed",
                  .binary = GAME,
                  .stdin_mode = StdinMode::Closed,
                  .err = UNABLE_TO_GET_INFO,
                  .status = {1, 0}},
        FrameCase{.name = "StdoutClosed",
                  .binary = GAME,
                  .stdout_mode = StdoutMode::Closed,
                  .err = UNABLE_TO_GET_INFO,
                  .status = {1, 0}},
        // Nowhere to report to: the status alone tells.
        FrameCase{.name = "StderrClosed",
                  .binary = GAME,
                  .stderr_mode = StderrMode::Closed,
                  .status = {1, 0}},
        // The set-up fails before SIGPIPE is ignored, and the report meets a lost reader: the
        // status is still 1, not a death by SIGPIPE.
        FrameCase{.name = "StdinClosedAndReaderOfStderrGone",
                  .binary = GAME,
                  .stdin_mode = StdinMode::Closed,
                  .stderr_mode = StderrMode::ReaderClosed,
                  .status = {1, 0}},
        FrameCase{.name = "StdinWriteOnly",
                  .binary = GAME,
                  .stdin_mode = StdinMode::WriteOnly,
                  .out = HEADER + "1. ",
                  .err = NOT_FOR_READING,
                  .status = {1, 0}},
        // Standard error is written out before the prompt that waits in standard output.
        FrameCase{.name = "StdinWriteOnlyOneStream",
                  .binary = GAME,
                  .stdin_mode = StdinMode::WriteOnly,
                  .stderr_mode = StderrMode::IntoStdout,
                  .out = HEADER + NOT_FOR_READING + "1. ",
                  .status = {1, 0}},
        FrameCase{.name = "StdoutReadOnly",
                  .binary = GAME,
                  .stdout_mode = StdoutMode::ReadOnly,
                  .err = "Unhandled exception: File not open for writing (IoError)\n",
                  .status = {1, 0}},
        FrameCase{.name = "ExitProcessWritesOutPending",
                  .binary = PROBE,
                  .args = {"pending-exit"},
                  .out = "out",
                  .err = "err",
                  .status = {3, 0}},
        // Standard output first, then standard error.
        FrameCase{.name = "ExitProcessOrder",
                  .binary = PROBE,
                  .args = {"pending-exit"},
                  .stderr_mode = StderrMode::IntoStdout,
                  .out = "outerr",
                  .status = {3, 0}},
        FrameCase{.name = "ReturnWritesOutPendingInOrder",
                  .binary = PROBE,
                  .args = {"pending-return"},
                  .stderr_mode = StderrMode::IntoStdout,
                  .out = "outerr",
                  .status = {0, 0}},
        FrameCase{.name = "FailureReportBeforePendingOutput",
                  .binary = PROBE,
                  .args = {"pending-failure"},
                  .stderr_mode = StderrMode::IntoStdout,
                  .out = "line\nUnhandled exception: Error reading file: Input/output error "
                         "(IoError)\n1. ",
                  .status = {1, 0}},
        FrameCase{.name = "FailureWithCause",
                  .binary = PROBE,
                  .args = {"cause"},
                  .err = "Unhandled exception: outer (FileError)\nCaused by:  (IoError)\n",
                  .status = {1, 0}},
        FrameCase{.name = "FailureWithoutMessage",
                  .binary = PROBE,
                  .args = {"no-message"},
                  .err = "Unhandled exception:  (Failure)\n",
                  .status = {1, 0}},
        FrameCase{.name = "RuntimeException",
                  .binary = PROBE,
                  .args = {"runtime-error"},
                  .err = "Unhandled exception: out of something (Failure)\n",
                  .status = {1, 0}},
        FrameCase{.name = "InvalidBound",
                  .binary = PROBE,
                  .args = {"bad-bound"},
                  .err = "Unhandled exception: Invalid bound for rand: 0 (ArgumentError)\n",
                  .status = {1, 0}}),
    [](const auto& test_case) { return test_case.param.name; });

// ---------------------------------------------------------------------------------------------
// The command line.

TEST(ProcessArguments, ReachTheEntryByteForByteWithoutTheProgramName) {
  RunOptions options;
  options.argv0 = "program-name";
  options.args = {"args", "", "\xff\xfe", "--help", "a b", "é", "-"};
  const RunResult result = run(PROBE, options);
  EXPECT_EQ(result.out, "4:args\n0:\n2:\xff\xfe\n6:--help\n3:a b\n2:é\n1:-\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status(), (ExitStatus{0, 0}));
}

TEST(ProcessArguments, TheGameIgnoresEveryArgument) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {}, {"--help"}, {"-h"}, {"--version"}, {"-x"}, {""}, {"\xff"}, {"a", "--", "-v", "--help"},
  };
  for (const auto& args : argument_lists) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunOptions options;
    options.args = args;
    options.dict_french = ONE_WORD_LIST;
    options.input = "zzzzz\nabaca\n";
    const RunResult result = run(GAME, options);
    EXPECT_EQ(result.out, rejected_then_won());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status(), (ExitStatus{0, 0}));
  }
}

TEST(ProcessRandom, IsSeededAnewByEachProcess) {
  RunOptions options;
  options.args = {"random"};
  const RunResult first = run(PROBE, options);
  const RunResult second = run(PROBE, options);
  for (const RunResult* result : {&first, &second}) {
    std::istringstream lines(result->out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_TRUE(!line.empty() && line.size() <= 6 &&
                  line.find_first_not_of("0123456789") == std::string::npos)
          << line;
    }
    EXPECT_EQ(count, 4) << result->out;
    EXPECT_TRUE(result->out.ends_with('\n')) << result->out;
    EXPECT_EQ(result->err, "");
    EXPECT_EQ(result->status(), (ExitStatus{0, 0}));
  }
  // Four draws from a million agree by chance once in 10^24.
  EXPECT_NE(first.out, second.out);
}

// ---------------------------------------------------------------------------------------------
// The buffering policy, watched while the game waits for input.

PtyOptions game_on_terminal() {
  PtyOptions options;
  options.raw = true;  // no echo and no ONLCR: the master shows exactly the game's bytes
  options.dict_french = ONE_WORD_LIST;
  return options;
}

TEST(ProcessBuffering, TerminalShowsEveryWriteAtOnce) {
  PtySession session(GAME, game_on_terminal());
  // Nothing typed yet: the prompt has to be on the terminal already.
  EXPECT_EQ(session.read_until("1. "), HEADER + "1. ");
  session.write("zzzzz\n");
  EXPECT_EQ(session.read_until("1. "), ERASE + "1. ");
  session.write("abaca\n");
  EXPECT_EQ(session.read_to_end(), ERASE + winning_row("abaca") + WIN);
  EXPECT_EQ(session.wait(), (ExitStatus{0, 0}));
}

TEST(ProcessBuffering, PipeHoldsAPromptUntilTheNextLineFeed) {
  PtyOptions options = game_on_terminal();
  options.stdout_mode = PtyStdout::Pipe;
  PtySession session(GAME, options);
  ASSERT_TRUE(wait_reading_stdin(session.pid()));
  // The header's line feed sent it; the prompt after it waits in the buffer.
  EXPECT_EQ(session.read_stdout_pending(), HEADER);

  const long reads = completed_reads(session.pid());
  session.write("zzzzz\n");
  ASSERT_TRUE(wait_reading_stdin(session.pid(), reads));
  // Erasing the rejected line and prompting again hold no line feed either.
  EXPECT_EQ(session.read_stdout_pending(), "");

  session.write("abaca\n");
  EXPECT_EQ(session.read_stdout_to_end(),
            "1. " + ERASE + "1. " + ERASE + winning_row("abaca") + WIN);
  EXPECT_EQ(session.wait(), (ExitStatus{0, 0}));
  EXPECT_EQ(session.read_to_end(), "");  // nothing went to the terminal
}

// A terminal that the game may use through its descriptors but not open anew is written like
// a pipe; with the terminal open to everyone the same user gets it unbuffered.
TEST(ProcessBuffering, TerminalThatCannotBeReopenedIsBufferedLikeAPipe) {
  struct Case {
    mode_t mode;
    std::string before_input;
    std::string after_input;
  };
  const std::string rest = ERASE + winning_row("abaca") + WIN;
  const Case cases[] = {
      {0620, HEADER, "1. " + rest},
      {0666, HEADER + "1. ", rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slave mode 0" << std::oct << c.mode);
    PtyOptions options = game_on_terminal();
    options.as_nobody = true;
    options.slave_mode = c.mode;
    PtySession session(GAME, options);
    ASSERT_TRUE(wait_reading_stdin(session.pid()));
    EXPECT_EQ(session.read_pending(), c.before_input);
    session.write("abaca\n");
    EXPECT_EQ(session.read_to_end(), c.after_input);
    EXPECT_EQ(session.wait(), (ExitStatus{0, 0}));
  }
}

// The terminal is opened anew for reading and writing, whatever the inherited descriptor allows.
TEST(ProcessBuffering, TerminalOnAWriteOnlyDescriptorIsStillRead) {
  PtyOptions options = game_on_terminal();
  options.stdin_write_only = true;
  PtySession session(GAME, options);
  EXPECT_EQ(session.read_until("1. "), HEADER + "1. ");
  ASSERT_EQ(proc_field(session.pid(), "fdinfo/0", "flags", 8) & O_ACCMODE, O_WRONLY);
  session.write("abaca\n");
  EXPECT_EQ(session.read_to_end(), ERASE + winning_row("abaca") + WIN);
  EXPECT_EQ(session.wait(), (ExitStatus{0, 0}));
}

// What the mode-0620 case rests on: uid 65534 cannot open a terminal of mode 0620 that root owns.
TEST(ProcessBuffering, NobodyCannotReopenARootTerminalOfMode0620) {
  PtyOptions options;
  options.raw = true;
  options.as_nobody = true;
  options.slave_mode = 0620;
  options.args = {"-c", "exec 3<>\"$(tty)\" && echo reopened"};
  PtySession session("/bin/sh", options);
  const std::string shown = session.read_to_end();
  EXPECT_NE(shown.find("Permission denied"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("reopened"), std::string::npos) << shown;
  session.wait();
}

// With the terminal on descriptor 0, opening it anew would take the lowest free number: a closed
// 1 or 2 must still be found closed, not hidden behind the terminal's new descriptor.
TEST(ProcessStart, ClosedDescriptorNextToATerminalIsFoundClosed) {
  struct Case {
    std::string name;
    PtyStdout stdout_mode;
    bool stderr_closed;
    std::string shown;
  };
  const Case cases[] = {
      {"stdout closed", PtyStdout::Closed, false, UNABLE_TO_GET_INFO},
      {"stderr closed", PtyStdout::Terminal, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options = game_on_terminal();
    options.stdout_mode = c.stdout_mode;
    options.stderr_closed = c.stderr_closed;
    PtySession session(GAME, options);
    EXPECT_EQ(session.wait(), (ExitStatus{1, 0}));
    EXPECT_EQ(session.read_to_end(), c.shown);
  }
}

// ---------------------------------------------------------------------------------------------
// Signals during a prompt.

struct SignalCase {
  std::string name;
  std::string typed;  // the control character that raises it, or empty to send it with kill
  int signal;
};

// A signal at its inherited default ends the game at once: no report, nothing more written,
// and the prompt waiting in a pipe's buffer is lost.
TEST(ProcessSignals, EndTheGameAtOnceDuringAPrompt) {
  const SignalCase cases[] = {
      {"Ctrl-C", "\x03", SIGINT},
      {"SIGTERM", "", SIGTERM},
      {"SIGHUP", "", SIGHUP},
  };
  for (const SignalCase& c : cases) {
    for (const PtyStdout stdout_mode : {PtyStdout::Terminal, PtyStdout::Pipe}) {
      const bool on_pipe = stdout_mode == PtyStdout::Pipe;
      SCOPED_TRACE(c.name + (on_pipe ? ", stdout a pipe" : ", stdout the terminal"));
      PtyOptions options;  // cooked, so that the terminal turns Ctrl-C into SIGINT
      options.dict_french = ONE_WORD_LIST;
      options.stdout_mode = stdout_mode;
      PtySession session(GAME, options);
      if (on_pipe) {
        ASSERT_TRUE(wait_reading_stdin(session.pid()));
        EXPECT_EQ(session.read_pending(), "");
      } else {
        ASSERT_EQ(session.read_until("1. "), on_cooked_terminal(HEADER) + "1. ");
      }
      if (c.typed.empty()) {
        session.kill(c.signal);
      } else {
        session.write(c.typed);
      }
      EXPECT_EQ(session.wait(5s), (ExitStatus{-1, c.signal}));
      // The terminal's own echo of the control character is all that follows.
      EXPECT_EQ(session.read_to_end(), c.typed.empty() ? "" : "^C");
      if (on_pipe) {
        EXPECT_EQ(session.read_stdout_to_end(), HEADER);
      }
    }
  }
}

TEST(ProcessSignals, InheritedIgnoredSigintLeavesTheGameRunning) {
  PtyOptions options;
  options.dict_french = ONE_WORD_LIST;
  options.ignore_sigint = true;
  PtySession session(GAME, options);
  ASSERT_EQ(session.read_until("1. "), on_cooked_terminal(HEADER) + "1. ");
  session.write("\x03");
  ASSERT_EQ(session.read_until("^C"), "^C");
  session.kill(SIGINT);
  // A SIGINT taken as a fault would have ended it by now.
  ASSERT_TRUE(wait_reading_stdin(session.pid()));
  session.write("abaca\n");
  EXPECT_EQ(session.read_to_end(),
            on_cooked_terminal("abaca\n" + ERASE + winning_row("abaca") + WIN));
  EXPECT_EQ(session.wait(), (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace cinqlet_test
