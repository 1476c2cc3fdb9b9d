// The operating system's source of random bytes: the getrandom system call, or the device file
// /dev/urandom where the call cannot serve. Which of them serves is settled at the first request
// and kept from then on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "system_calls.hpp"

namespace Cinqlet {

class SystemRandomSource {
 public:
  enum class State { NotProbed, SystemCall, DeviceFile, None };

  static constexpr std::size_t PROBE_SIZE = 16;
  // The most that one getrandom call is asked for.
  static constexpr std::size_t GETRANDOM_CHUNK = 256;
  static constexpr std::string_view DEVICE_PATH = "/dev/urandom";

  // A source not yet probed, reaching the system through `calls`, which must outlive it.
  constexpr explicit SystemRandomSource(const SystemCalls& calls = REAL_SYSTEM_CALLS)
      : calls_(&calls) {}
  // One source per process: a copy would share the device file without knowing it.
  SystemRandomSource(const SystemRandomSource&) = delete;
  SystemRandomSource& operator=(const SystemRandomSource&) = delete;

  // Fills the whole of `buffer`. The first request probes with one non-blocking getrandom of
  // PROBE_SIZE bytes (discarded); when that fails it opens DEVICE_PATH, which serves from then on
  // if it is a character device, and nothing serves if it is not. The device file is never
  // closed: it is kept for as long as the process lives. getrandom failing with EINTR or EAGAIN
  // is repeated at once, without limit.
  // Throws the SystemCallError "getrandom: ..." for any other getrandom error, the file failure
  // of opening DEVICE_PATH, the IoError "Error reading file: ..." when reading it fails, and the
  // plain Failure "Failed to access secure source to generate random bytes!", at this and every
  // later request, when neither serves.
  void fill(std::span<unsigned char> buffer);

  State state() const { return state_; }

 private:
  void probe();
  // One getrandom call of at most `buffer.size()` bytes, repeated while it is interrupted or the
  // pool is not ready yet; the count it returns, or -1 with the error in errno.
  ssize_t getrandom_retrying(std::span<unsigned char> buffer) const;
  void fill_by_system_call(std::span<unsigned char> buffer) const;
  void fill_from_device(std::span<unsigned char> buffer) const;

  const SystemCalls* calls_;
  State state_ = State::NotProbed;
  int device_fd_ = -1;
};

}  // namespace Cinqlet
