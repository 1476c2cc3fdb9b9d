#include "process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>

#include "system_calls.hpp"
#include "system_random_source.hpp"

namespace Cinqlet {
namespace {

std::optional<StdStream> standard_input;
std::optional<StdStream> standard_output;
std::optional<StdStream> standard_error;
RandomGenerator random_generator;

// Made before any code runs and left alone at exit: the device file, once open, stays open until
// the process ends, and no exit handler runs on its behalf.
constinit SystemRandomSource random_source;
static_assert(std::is_trivially_destructible_v<SystemRandomSource>);

std::uint64_t random_u64() {
  unsigned char bytes[8];
  system_random_bytes(bytes);
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Writes `bytes` straight to descriptor 2, for when standard error's own stream cannot be used.
void write_to_fd2(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = REAL_SYSTEM_CALLS.write(2, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void flush_ignoring_io_failure(std::optional<StdStream>& stream) {
  if (!stream) return;
  try {
    stream->flush();
  } catch (const Failure& failure) {
    if (!failure.is_io()) throw;
  }
}

[[noreturn]] void finish(int status) {
  flush_ignoring_io_failure(standard_output);
  flush_ignoring_io_failure(standard_error);
  std::exit(status);
}

// The message (or `no_message`), the kind in parentheses, and a line for each frame.
std::string report_lines(const Failure& failure, std::string_view no_message) {
  std::string lines = failure.message() ? *failure.message() : std::string(no_message);
  lines += " (";
  lines += kind_name(failure.kind());
  lines += ")\n";
  for (const std::string& frame : failure.frames()) lines += "  from " + frame + "\n";
  return lines;
}

// The report of `failure` as the frame writes it after "Unhandled exception: ".
std::string failure_report(const Failure& failure) {
  std::string report = report_lines(failure, "");
  if (failure.cause()) report += "Caused by: " + failure_report(*failure.cause());
  return report;
}

// The report of a failure that standard error's stream could not take, straight to descriptor 2.
void write_fallback_report(const Failure& failure) {
  write_to_fd2("Unhandled exception: " + report_lines(failure, "(no message)"));
}

// The command-line arguments after the program's name; fails for an empty argument vector.
Arguments argument_list(int argc, char** argv) {
  if (argc < 1) {
    throw Failure(FailureKind::ArgumentError, "Negative array size: " + std::to_string(argc - 1));
  }
  return Arguments(argv + 1, argv + argc);
}

[[noreturn]] void report_and_exit(const Failure& failure) {
  // The set-up may have failed before SIGPIPE was ignored; a report to a pipe whose reader has
  // gone must still end the process with status 1.
  std::signal(SIGPIPE, SIG_IGN);
  if (!standard_error) {
    // The set-up failed before standard error had its stream.
    write_fallback_report(failure);
    std::exit(1);
  }
  try {
    standard_error->write("Unhandled exception: " + failure_report(failure));
    standard_error->flush();
    finish(1);
  } catch (const Failure& last) {
    write_fallback_report(last);
  } catch (...) {
  }
  std::exit(1);
}

}  // namespace

void run_process(int argc, char** argv, Entry entry) {
  try {
    try {
      standard_input.emplace(StdStream::open_standard(0));
      standard_output.emplace(StdStream::open_standard(1));
      standard_error.emplace(StdStream::open_standard(2));
      const Arguments arguments = argument_list(argc, argv);
      // A write to a pipe whose reader has gone must fail as a write, not kill the process.
      std::signal(SIGPIPE, SIG_IGN);
      const std::uint64_t initstate = random_u64();
      const std::uint64_t initseq = random_u64();
      random_generator.seed(initstate, initseq);
      entry(arguments);
    } catch (const Failure&) {
      throw;
    } catch (const std::exception& error) {
      // Failures of the runtime itself, such as exhausted memory, end the process the same way.
      throw Failure(FailureKind::Failure, std::string(error.what()));
    }
  } catch (const Failure& failure) {
    report_and_exit(failure);
  }
  finish(0);
}

StdStream& std_in() {
  return *standard_input;
}
StdStream& std_out() {
  return *standard_output;
}
StdStream& std_err() {
  return *standard_error;
}
RandomGenerator& process_random() {
  return random_generator;
}

void exit_process(int status) {
  finish(status);
}

std::int32_t random_index(std::int32_t n) {
  return random_index(random_generator, n);
}

void system_random_bytes(std::span<unsigned char> buffer) {
  random_source.fill(buffer);
}

}  // namespace Cinqlet
