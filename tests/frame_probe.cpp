// Drives the process frame through paths that the game itself never takes. The first
// argument names the action.
#include <memory>
#include <stdexcept>
#include <string>

#include "process.hpp"

namespace {

using Cinqlet::Failure;
using Cinqlet::FailureKind;

void probe(const Cinqlet::Arguments& arguments) {
  const std::string action = arguments.empty() ? "" : arguments[0];
  if (action == "args") {
    // Each argument as its length and its bytes, so that nothing can hide in the framing.
    for (const std::string& argument : arguments) {
      Cinqlet::std_out().write(std::to_string(argument.size()) + ":" + argument + "\n");
    }
  } else if (action == "pending-exit") {
    Cinqlet::std_out().write("out");
    Cinqlet::std_err().write("err");
    Cinqlet::exit_process(3);
  } else if (action == "pending-return") {
    Cinqlet::std_out().write("out");
    Cinqlet::std_err().write("err");
  } else if (action == "pending-failure") {
    Cinqlet::std_out().write("line\n1. ");
    throw Failure(FailureKind::IoError, "Error reading file: Input/output error");
  } else if (action == "cause") {
    throw Failure(FailureKind::FileError, "outer",
                  std::make_shared<Failure>(FailureKind::IoError, std::nullopt));
  } else if (action == "no-message") {
    throw Failure(FailureKind::Failure, std::nullopt);
  } else if (action == "runtime-error") {
    throw std::runtime_error("out of something");
  } else if (action == "random") {
    for (int i = 0; i < 4; ++i) {
      Cinqlet::std_out().write(std::to_string(Cinqlet::random_index(1000000)) + "\n");
    }
  } else if (action == "bad-bound") {
    Cinqlet::random_index(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Cinqlet::run_process(argc, argv, probe);
}
