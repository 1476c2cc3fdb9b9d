// The one error type of the system: thrown where an operation cannot complete, caught only by
// the process frame, which reports it and ends the process with status 1.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Cinqlet {

enum class FailureKind {
  Failure,                // plain failure
  IoError,                // a standard stream's set-up, read or write
  FileNotFoundError,      // opening a file: ENOENT
  FileAccessDeniedError,  // opening a file: EACCES
  FileError,              // opening a file: any other cause
  EmptyCollectionError,
  ArgumentError,
  SystemCallError,
};

// The name printed between the parentheses of the failure report.
std::string_view kind_name(FailureKind kind);

class Failure : public std::exception {
 public:
  Failure(FailureKind kind, std::optional<std::string> message,
          std::shared_ptr<const Failure> cause = nullptr);

  // The failure of opening `path` with `mode` ("r"), whose kind tells the cause in `error`.
  static Failure file_open(std::string_view mode, std::string_view path, int error);
  // `prefix`, ": " and the system's text for `error`.
  static Failure from_errno(FailureKind kind, std::string_view prefix, int error);

  FailureKind kind() const { return kind_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::shared_ptr<const Failure>& cause() const { return cause_; }
  // Descriptions of the call stack, innermost first. This system records none.
  const std::vector<std::string>& frames() const { return frames_; }

  // The input/output failure and its file sub-kinds: the ones the exit steps ignore.
  bool is_io() const;

  const char* what() const noexcept override;

 private:
  FailureKind kind_;
  std::optional<std::string> message_;
  std::shared_ptr<const Failure> cause_;
  std::vector<std::string> frames_;
};

}  // namespace Cinqlet
