/*
 * Builds the error objects of the program and the texts they carry. file_open picks a kind from
 * the system error and composes a prefix, from_errno appends the system's description, and the
 * constructor stores the result. Callers pass the error number as an argument, so building the
 * strings cannot disturb it.
 */
#include "failure.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace Cinqlet {

// The views refer to string literals, so they stay valid for the whole run.
std::string_view kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::Failure:
      return "Failure";
    case FailureKind::IoError:
      return "IoError";
    case FailureKind::FileNotFoundError:
      return "FileNotFoundError";
    case FailureKind::FileAccessDeniedError:
      return "FileAccessDeniedError";
    case FailureKind::FileError:
      return "FileError";
    case FailureKind::EmptyCollectionError:
      return "EmptyCollectionError";
    case FailureKind::ArgumentError:
      return "ArgumentError";
    case FailureKind::SystemCallError:
      return "SystemCallError";
  }
  return "Failure";
}

Failure::Failure(FailureKind kind, std::optional<std::string> message,
                 std::shared_ptr<const Failure> cause)
    : kind_(kind), message_(std::move(message)), cause_(std::move(cause)) {}

Failure Failure::from_errno(FailureKind kind, std::string_view prefix, int error) {
  std::string message(prefix);
  message += ": ";
  message += std::strerror(error);
  return Failure(kind, std::move(message));
}

Failure Failure::file_open(std::string_view mode, std::string_view path, int error) {
  // The general kind stands unless one of the two tests below matches.
  FailureKind kind = FailureKind::FileError;
  if (error == ENOENT) kind = FailureKind::FileNotFoundError;
  if (error == EACCES) kind = FailureKind::FileAccessDeniedError;
  std::string prefix = "Error opening file with mode '";
  prefix += mode;
  prefix += "': '";
  prefix += path;
  prefix += "'";
  // For a missing file "x" opened with "r" the message begins "Error opening file with mode 'r':
  // 'x': ", followed by the system's text.
  return from_errno(kind, prefix, error);
}

bool Failure::is_io() const {
  switch (kind_) {
    case FailureKind::IoError:
    case FailureKind::FileNotFoundError:
    case FailureKind::FileAccessDeniedError:
    case FailureKind::FileError:
      return true;
    default:
      return false;
  }
}

const char* Failure::what() const noexcept {
  // The pointer refers to this object's own message, so it is valid only as long as the failure
  // lives.
  return message_ ? message_->c_str() : "(no message)";
}

}  // namespace Cinqlet
