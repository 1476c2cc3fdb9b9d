#include "system_random_source.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "failure.hpp"

namespace Cinqlet {

void SystemRandomSource::fill(std::span<unsigned char> buffer) {
  if (state_ == State::NotProbed) probe();
  switch (state_) {
    case State::SystemCall:
      fill_by_system_call(buffer);
      return;
    case State::DeviceFile:
      fill_from_device(buffer);
      return;
    case State::NotProbed:
    case State::None:
      break;
  }
  throw Failure(FailureKind::Failure, "Failed to access secure source to generate random bytes!");
}

void SystemRandomSource::probe() {
  unsigned char discarded[PROBE_SIZE];
  if (getrandom_retrying(discarded) >= 0) {
    state_ = State::SystemCall;
    return;
  }
  // Any failure of the probe, not only a kernel without the call, falls back on the device file.
  const int fd = calls_->open(DEVICE_PATH.data(), O_RDONLY | O_CLOEXEC);
  // The state stays not probed: the failure ends the process before any later request.
  if (fd < 0) throw Failure::file_open("r", DEVICE_PATH, errno);
  struct stat status;
  if (calls_->fstat(fd, &status) == 0 && S_ISCHR(status.st_mode)) {
    device_fd_ = fd;
    state_ = State::DeviceFile;
  } else {
    // Whatever sits at that path, a file or a directory, is no secure source.
    calls_->close(fd);
    state_ = State::None;
  }
}

ssize_t SystemRandomSource::getrandom_retrying(std::span<unsigned char> buffer) const {
  for (;;) {
    const ssize_t count = calls_->getrandom(buffer.data(), buffer.size(), GRND_NONBLOCK);
    // EAGAIN means the pool is not initialised yet, which only ever happens early in boot; the
    // call is repeated rather than waited on, as an interrupted one is.
    if (count >= 0 || (errno != EINTR && errno != EAGAIN)) return count;
  }
}

void SystemRandomSource::fill_by_system_call(std::span<unsigned char> buffer) const {
  while (!buffer.empty()) {
    const ssize_t count =
        getrandom_retrying(buffer.first(std::min(buffer.size(), GETRANDOM_CHUNK)));
    if (count < 0) throw Failure::from_errno(FailureKind::SystemCallError, "getrandom", errno);
    buffer = buffer.subspan(static_cast<std::size_t>(count));
  }
}

void SystemRandomSource::fill_from_device(std::span<unsigned char> buffer) const {
  while (!buffer.empty()) {
    const ssize_t count = calls_->read(device_fd_, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw Failure::from_errno(FailureKind::IoError, "Error reading file", errno);
    if (count == 0) throw Failure(FailureKind::IoError, "Error reading file: end of file");
    buffer = buffer.subspan(static_cast<std::size_t>(count));
  }
}

}  // namespace Cinqlet
