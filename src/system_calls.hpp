// The door through which the process frame reaches the operating system: every call it makes on
// a descriptor or on the random source. The base class makes the real calls; a test derives from
// it and overrides one call to make it fail.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace Cinqlet {

// Each call behaves as the system call of the same name: on failure it returns -1 (or, for
// ttyname_r, the error number) and leaves the error in errno.
//
// There is deliberately no virtual destructor: no one owns a SystemCalls through a pointer to
// the base, and a trivial destructor lets the real instance below outlive every static object
// that uses it, however the process ends.
class SystemCalls {
 public:
  constexpr SystemCalls() = default;

  virtual ssize_t write(int fd, const void* bytes, std::size_t size) const;
  virtual ssize_t read(int fd, void* bytes, std::size_t size) const;
  virtual int poll(pollfd* fds, nfds_t count, int timeout) const;
  virtual int open(const char* path, int flags) const;
  virtual int close(int fd) const;
  virtual int fstat(int fd, struct stat* status) const;
  // Only F_DUPFD_CLOEXEC is used, whose argument is an int.
  virtual int fcntl(int fd, int command, int argument) const;
  virtual int ttyname_r(int fd, char* path, std::size_t size) const;
  virtual ssize_t getrandom(void* bytes, std::size_t size, unsigned flags) const;
};

// The real calls, used everywhere outside the tests.
inline constexpr SystemCalls REAL_SYSTEM_CALLS{};

}  // namespace Cinqlet
