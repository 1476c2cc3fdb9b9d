// The harness checked against standard programs, so that a failing game test can be trusted
// to be the game's fault.
#include "harness.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

namespace cinqlet_test {
namespace {

// Both strings go through PrintToString, so control characters, NULs and carriage returns show up
// escaped in the failure message instead of disturbing the terminal.
testing::AssertionResult contains(const std::string& text, std::string_view part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << testing::PrintToString(text) << " lacks " << testing::PrintToString(std::string(part));
}

// regex_match has to consume the whole text, so stray output before or after the expected part
// fails too. In this regex syntax `.` does not match a line break, so a `.*` stays within one
// line.
testing::AssertionResult matches(const std::string& text, const std::string& pattern) {
  if (std::regex_match(text, std::regex(pattern))) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << testing::PrintToString(text) << " does not match " << pattern;
}

// Whatever a test appends to args after the script becomes $0, $1 and so on inside it.
RunOptions shell(const std::string& script) {
  RunOptions options;
  options.args = {"-c", script};
  return options;
}

TEST(HarnessRun, BytesGoInAndComeBackExactly) {
  RunOptions options = shell("cat; printf 'to\\0err' >&2; exit 3");
  // The length is given because the text starts with a NUL, which would otherwise end it: NUL, CR,
  // LF, 0xff, two bytes of é and LF make 7. The 100000 further bytes exceed the 64 KiB a Linux
  // pipe holds by default, so feeding and reading have to overlap.
  options.input = std::string(
                      "\0\r\n\xff"
                      "é\n",
                      7) +
                  std::string(100000, 'x');
  RunResult result = run("/bin/sh", options);
  EXPECT_EQ(result.out, options.input);
  EXPECT_EQ(result.err, std::string("to\0err", 6));
  EXPECT_EQ(result.status(), (ExitStatus{3, 0}));
  EXPECT_FALSE(result.timed_out);
  EXPECT_GT(result.max_rss_kib, 0);
}

TEST(HarnessRun, ArgumentsAndEnvironmentAreExactlyTheGivenOnes) {
  RunOptions options = shell("printf '%s|' \"$0\" \"$@\"; env");
  // "zero" becomes $0, while "a b" and "" become $1 and $2. printf reuses its format for each
  // argument, giving `zero|a b||`: the space has not split an argument, and the empty one survives
  // as nothing between two bars.
  options.args.insert(options.args.end(), {"zero", "a b", ""});
  options.env = {"A=1", "B= two"};
  RunResult result = run("/bin/sh", options);
  // dash adds PWD to what it exports.
  EXPECT_TRUE(matches(result.out, "zero\\|a b\\|\\|(PWD=.*\n)?A=1\nB= two\n(PWD=.*\n)?"));
}

struct StdinCase {
  StdinMode mode;
  std::string expected;
};

class HarnessStdin : public testing::TestWithParam<StdinCase> {};

TEST_P(HarnessStdin, ChildSeesTheChosenDescriptor) {
  RunOptions options = shell(
      "case $(readlink /proc/self/fd/0) in pipe:*) echo pipe;; /dev/null) echo null;; "
      "/*) echo file;; *) echo closed;; esac; cat 2>/dev/null || echo unreadable");
  options.stdin_mode = GetParam().mode;
  options.input = "mot\n";
  RunResult result = run("/bin/sh", options);
  EXPECT_EQ(result.out, GetParam().expected);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, HarnessStdin,
                         testing::Values(StdinCase{StdinMode::Pipe, "pipe\nmot\n"},
                                         StdinCase{StdinMode::File, "file\nmot\n"},
                                         StdinCase{StdinMode::DevNull, "null\n"},
                                         StdinCase{StdinMode::Closed, "closed\nunreadable\n"},
                                         StdinCase{StdinMode::WriteOnly, "file\nunreadable\n"}));

TEST(HarnessRun, LargeInputsNeitherDeadlockNorTruncate) {
  // Both directions full at once: cat answers while it is still being fed.
  RunOptions echoed;
  echoed.input = std::string(32 << 20, 'a');
  echoed.input.back() = 'z';
  RunResult result = run("/bin/cat", echoed);
  EXPECT_EQ(result.out.size(), echoed.input.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 32 MiB strings on a mismatch.
  EXPECT_TRUE(result.out == echoed.input);

  TempDir dir;
  // Every byte is a newline, so the count from `wc -l` equals the size, 100 * 1048576 = 104857600,
  // and a single lost byte changes the answer.
  std::string big(100 << 20, '\n');
  RunOptions from_file;
  from_file.args = {"-l"};
  from_file.input_file = dir.write_file("input", big);
  big.clear();
  for (StdinMode mode : {StdinMode::Pipe, StdinMode::File}) {
    from_file.stdin_mode = mode;
    EXPECT_EQ(run("/usr/bin/wc", from_file).out, "104857600\n");
  }
}

TEST(HarnessRun, ChildThatStopsReadingEndsTheFeedQuietly) {
  RunOptions options = shell("head -c 3");
  // head leaves after 3 bytes while most of the 8 MiB is still unsent, so the feed meets a pipe
  // without a reader. That has to count as the end of feeding, not as a HarnessError or a SIGPIPE
  // in the test process.
  options.input = std::string(8 << 20, 'q');
  RunResult result = run("/bin/sh", options);
  EXPECT_EQ(result.out, "qqq");
  EXPECT_EQ(result.status(), (ExitStatus{0, 0}));
}

// `name` becomes the suffix of the generated test's name, so it must be unique and hold only
// letters and digits. In `expected`, a death by signal is {-1, signal} and a normal exit is {code,
// 0}.
struct EndingCase {
  std::string name;
  std::string script;
  bool ignore_sigint;
  StdoutMode stdout_mode;
  ExitStatus expected;
};

class HarnessEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(HarnessEnding, StatusOrSignalIsReported) {
  const EndingCase& c = GetParam();
  RunOptions options = shell(c.script);
  options.ignore_sigint = c.ignore_sigint;
  options.stdout_mode = c.stdout_mode;
  RunResult result = run("/bin/sh", options);
  EXPECT_EQ(result.status(), c.expected) << result.err;
  EXPECT_FALSE(result.timed_out);
}

// A shell started with SIGINT ignored keeps ignoring it, so IntIgnored gets past its own kill and
// exits 5. The `exec` in ReaderGone makes echo the direct child; under a waiting shell, its
// SIGPIPE would come back as exit code 141 instead of a signal.
INSTANTIATE_TEST_SUITE_P(
    Cases, HarnessEnding,
    testing::Values(
        EndingCase{"Exit", "exit 42", false, StdoutMode::Pipe, {42, 0}},
        EndingCase{"Term", "kill -TERM $$", false, StdoutMode::Pipe, {-1, SIGTERM}},
        EndingCase{"IntDefault", "kill -INT $$; exit 5", false, StdoutMode::Pipe, {-1, SIGINT}},
        EndingCase{"IntIgnored", "kill -INT $$; exit 5", true, StdoutMode::Pipe, {5, 0}},
        EndingCase{
            "ReaderGone", "exec /bin/echo x", false, StdoutMode::ReaderClosed, {-1, SIGPIPE}},
        EndingCase{
            "ReadOnlyStdout", "exec /bin/echo x 2>/dev/null", false, StdoutMode::ReadOnly, {1, 0}}),
    [](const auto& test_case) { return test_case.param.name; });

TEST(HarnessRun, TimeOutKillsTheWholeGroup) {
  // The background sleep inherits the output pipes, so killing the shell alone would leave them
  // open for up to 30 seconds.
  RunOptions options = shell("sleep 30 & sleep 30");
  options.timeout = 300ms;
  RunResult result = run("/bin/sh", options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.status(), (ExitStatus{-1, SIGKILL}));
}

TEST(HarnessRun, SetUpFailuresAreThrownWithTheirCause) {
  try {
    run("/nonexistent/cinqlet");
    FAIL() << "no exception";
  } catch (const HarnessError& error) {
    EXPECT_TRUE(contains(error.what(), "execve /nonexistent/cinqlet: No such file"));
  }
}

// What a listing of the host's /usr/share/dict shows, to see that fixtures leave it alone.
std::string host_dict_listing() {
  std::string listing;
  std::error_code error;
  // With the error_code overload, a host without this directory gives an empty listing instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/dict", error)) {
    struct stat info;
    // lstat describes a symbolic link itself, not the file it leads to.
    lstat(entry.path().c_str(), &info);
    listing += entry.path().string() + " " + std::to_string(info.st_size) + " " +
               std::to_string(info.st_mtim.tv_sec) + "\n";
  }
  return listing;
}

TEST(HarnessFixture, ChildSeesTheFixtureAndTheHostKeepsItsList) {
  std::string before = host_dict_listing();
  RunOptions options = shell("ls /usr/share/dict; cat /usr/share/dict/french");
  options.dict_french = "abaca\nzébus\n";
  RunResult result = run("/bin/sh", options);
  EXPECT_EQ(result.out, "french\nabaca\nzébus\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(host_dict_listing(), before);
}

TEST(HarnessFixture, NobodyIsStoppedByModesTheSetUpLeaves) {
  RunOptions options =
      shell("id -u; id -g; id -G; cat /usr/share/dict/french; ls /usr/share/dict/closed");
  options.as_nobody = true;
  // The modes are set last, after the contents are written. Mode 0 on `french` and 0700 on
  // `closed` shut out uid 65534, so cat and ls write only to standard error and the output is just
  // the three id lines. A lone number from `id -G` shows that no supplementary group is left.
  options.dict_setup = [](const std::string& dir) {
    std::ofstream(dir + "/french") << "secret\n";
    std::filesystem::permissions(dir + "/french", std::filesystem::perms::none);
    std::filesystem::create_directory(dir + "/closed");
    std::ofstream(dir + "/closed/x") << "x\n";
    std::filesystem::permissions(dir + "/closed", std::filesystem::perms::owner_all);
  };
  RunResult result = run("/bin/sh", options);
  EXPECT_EQ(result.out, "65534\n65534\n65534\n");
  EXPECT_TRUE(contains(result.err, "french: Permission denied"));
  EXPECT_TRUE(contains(result.err, "closed': Permission denied"));
}

TEST(HarnessPipeSession, WaitsUntilTheInputIsTakenAndShowsWhatHasArrived) {
  PipeSession session("/bin/cat");
  ASSERT_TRUE(session.wait_reading_input());
  EXPECT_EQ(session.read_stdout_pending(), "");
  // More than a pipe holds, so that writing has to wait for the child and drain its output.
  const std::string big(200000, 'a');
  session.write(big);
  ASSERT_TRUE(session.wait_reading_input());
  EXPECT_TRUE(session.read_stdout_pending() == big);
  session.write("mot");
  ASSERT_TRUE(session.wait_reading_input());
  EXPECT_EQ(session.read_stdout_pending(), "mot");
  const RunResult result = session.finish();
  // finish returns the output since the start, including what read_stdout_pending already handed
  // out.
  EXPECT_TRUE(result.out == big + "mot");
  EXPECT_EQ(result.status(), (ExitStatus{0, 0}));
  EXPECT_FALSE(result.timed_out);
}

TEST(HarnessPipeSession, ChildThatIsNotReadingItsInputFailsTheWait) {
  ProcessOptions options;
  // Blocked in a read, but of its own standard output's pipe, opened anew as descriptor 3.
  options.args = {"-c", "exec cat /dev/fd/1"};
  // cat holds the write end of that same pipe as its descriptor 1, so its read never sees end of
  // file and it stays blocked until the session's destructor kills it.
  PipeSession elsewhere("/bin/sh", options);
  EXPECT_FALSE(elsewhere.wait_reading_input(300ms));
  PipeSession done("/bin/true");
  EXPECT_FALSE(done.wait_reading_input());
  EXPECT_EQ(done.finish().status(), (ExitStatus{0, 0}));
}

TEST(HarnessPty, TerminalIsControllingAndCtrlCInterrupts) {
  {
    PtySession session("/usr/bin/tty");
    EXPECT_TRUE(matches(session.read_to_end(), "/dev/pts/[0-9]+\r\n"));
    EXPECT_EQ(session.wait(), (ExitStatus{0, 0}));
  }
  PtySession session("/bin/cat");
  session.write("mot\n");
  // The kernel's default modes: echo, and ONLCR on the way out.
  EXPECT_EQ(session.read_until("mot\r\nmot\r\n"), "mot\r\nmot\r\n");
  session.write("\x03");
  EXPECT_EQ(session.wait(), (ExitStatus{-1, SIGINT}));
  // wait drained the master while the child ended, so the echoed ^C was kept and is handed out
  // only now.
  EXPECT_EQ(session.read_to_end(), "^C");
}

TEST(HarnessPty, RawModeHasNoEchoNorTranslation) {
  PtyOptions options;
  options.raw = true;
  options.dict_french = "raw\n";
  options.args = {"-c", "cat /usr/share/dict/french; stty size; exec cat"};
  PtySession session("/bin/sh", options);
  EXPECT_EQ(session.read_until("24 80\n"), "raw\n24 80\n");
  session.write("a\x03");
  EXPECT_EQ(session.read_until("\x03", 2s), "a\x03");
  // With echo on, a second copy of the two bytes could turn up here, one from the terminal and one
  // from cat.
  EXPECT_EQ(session.read_pending(), "");
  session.kill(SIGTERM);
  EXPECT_EQ(session.wait(), (ExitStatus{-1, SIGTERM}));
}

TEST(HarnessTmux, CommandRunsAndShowsTypedText) {
  TmuxSession tmux("cat");
  tmux.send_text("bonjour à tous");
  tmux.enter();
  // The text is expected twice, once as the terminal's echo and once as cat's output, which shows
  // that the line reached the command.
  ASSERT_TRUE(tmux.wait_for("bonjour à tous\nbonjour à tous"));
  tmux.send_key("C-c");
  EXPECT_EQ(tmux.wait_exit(), 128 + SIGINT);
}

TEST(HarnessTmux, FixtureCommandShowsTheFixture) {
  ProcessOptions fixture;
  fixture.dict_french = "écrou\n";
  // Declared before the session so that it is destroyed after it: the command mounts this
  // directory and needs it while running.
  TempDir dict = make_dict_dir(fixture);
  TmuxSession tmux(
      fixture_command(dict.path(), "/bin/sh",
                      {"-c", "printf '\\033[1mgras\\033[0m '; cat /usr/share/dict/french"}));
  // Waiting for the end first means the captures below see the finished screen, which the pane
  // keeps.
  EXPECT_EQ(tmux.wait_exit(), 0);
  EXPECT_TRUE(tmux.capture().starts_with("gras écrou\n")) << tmux.capture();
  EXPECT_TRUE(contains(tmux.capture(true), "\033[1mgras"));
}

}  // namespace
}  // namespace cinqlet_test
