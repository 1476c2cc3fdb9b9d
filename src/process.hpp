// The process frame: start-up, the three standard streams, the process-wide random generator,
// and the ways the process ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "failure.hpp"
#include "random_generator.hpp"
#include "std_stream.hpp"

namespace Cinqlet {

using Arguments = std::vector<std::string>;
using Entry = void (*)(const Arguments& arguments);

// Sets up the streams, the argument list, SIGPIPE and `process_random`, calls `entry`, and ends
// the process: status 0 when it returns, the failure report and status 1 when a Failure escapes.
[[noreturn]] void run_process(int argc, char** argv, Entry entry);

StdStream& std_in();
StdStream& std_out();
StdStream& std_err();
RandomGenerator& process_random();

// Writes out standard output, then standard error, and ends the process with `status`.
[[noreturn]] void exit_process(int status);

// A uniform index from 0 to n - 1 drawn from `process_random`.
std::int32_t random_index(std::int32_t n);

// Fills `buffer` from the operating system's random source.
void system_random_bytes(std::span<unsigned char> buffer);

}  // namespace Cinqlet
