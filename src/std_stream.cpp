#include "std_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "failure.hpp"

namespace Cinqlet {
namespace {

constexpr std::size_t TTY_NAME_SIZE = 256;

}  // namespace

StdStream StdStream::open_standard(int d, const SystemCalls& calls) {
  StdStream stream(d, false, calls);
  char path[TTY_NAME_SIZE];
  if (calls.ttyname_r(d, path, sizeof path) == 0) {
    // A terminal is opened anew so that its descriptor is the stream's own.
    int terminal = calls.open(path, O_RDWR | O_CLOEXEC);
    if (terminal >= 0 && terminal <= 2) {
      // With a standard descriptor closed, the new one could take its number and hide from
      // the set-up of that descriptor that it was never open.
      const int moved = calls.fcntl(terminal, F_DUPFD_CLOEXEC, 3);
      calls.close(terminal);
      terminal = moved;
    }
    if (terminal >= 0) stream = StdStream(terminal, true, calls);
  }
  struct stat status;
  if (calls.fstat(d, &status) != 0) {
    throw Failure::from_errno(FailureKind::IoError, "Unable to get info", errno);
  }
  return stream;
}

StdStream::StdStream(int fd, bool unbuffered, const SystemCalls& calls)
    : calls_(&calls), fd_(fd), unbuffered_(unbuffered), flush_at_line_end_(!unbuffered) {}

void StdStream::write_general(std::string_view bytes) {
  if (bytes.empty()) return;
  if (unbuffered_) {
    write_to_descriptor(bytes);
    return;
  }
  if (flush_at_line_end_) {
    // memrchr, unlike a byte-by-byte search from the end, costs almost nothing on the
    // prompts and erasures that make up most writes.
    if (const void* found = memrchr(bytes.data(), '\n', bytes.size())) {
      const auto through_line_feed =
          static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
      flush();
      std::string_view lines = bytes.substr(0, through_line_feed);
      write_to_descriptor(lines);
      bytes.remove_prefix(through_line_feed);
      if (bytes.empty()) return;
    }
  }
  if (bytes.size() >= STREAM_BUFFER_SIZE) {
    flush();
    write_to_descriptor(bytes);
    return;
  }
  if (bytes.size() > STREAM_BUFFER_SIZE - pending_) flush();
  if (!output_) output_ = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
  std::memcpy(output_.get() + pending_, bytes.data(), bytes.size());
  pending_ += bytes.size();
}

void StdStream::flush() {
  if (pending_ == 0) return;
  std::string_view unsent(output_.get(), pending_);
  try {
    write_to_descriptor(unsent);
  } catch (...) {
    // The exit steps write out the buffer again after a failure: the bytes that went out before
    // it must not go out twice, and those that did not must still be there.
    std::memmove(output_.get(), unsent.data(), unsent.size());
    pending_ = unsent.size();
    throw;
  }
  pending_ = 0;
}

void StdStream::write_to_descriptor(std::string_view& bytes) {
  while (!bytes.empty()) {
    const ssize_t written = calls_->write(fd_, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      wait_until_ready(POLLOUT);
      continue;
    }
    if (error == EBADF) throw Failure(FailureKind::IoError, "File not open for writing");
    throw Failure::from_errno(FailureKind::IoError, "Error writing file", error);
  }
}

// Reached only when an inherited descriptor was left non-blocking by whoever shares it; the
// stream itself never changes a descriptor's mode.
void StdStream::wait_until_ready(short events) const {
  pollfd ready{fd_, events, 0};
  while (calls_->poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

std::string_view StdStream::available() {
  if (input_begin_ == input_end_) {
    if (!input_) input_ = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
    input_begin_ = input_end_ = 0;
    for (;;) {
      const ssize_t count = calls_->read(fd_, input_.get(), STREAM_BUFFER_SIZE);
      if (count >= 0) {
        input_end_ = static_cast<std::size_t>(count);
        break;
      }
      const int error = errno;
      if (error == EINTR) continue;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        wait_until_ready(POLLIN);
        continue;
      }
      if (error == EBADF) throw Failure(FailureKind::IoError, "File not open for reading");
      throw Failure::from_errno(FailureKind::IoError, "Error reading file", error);
    }
  }
  return std::string_view(input_.get() + input_begin_, input_end_ - input_begin_);
}

void StdStream::consume(std::size_t count) {
  input_begin_ += count;
}

}  // namespace Cinqlet
