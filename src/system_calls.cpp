/*
 * Passes each call on to the C library function of the same name, with arguments, result and errno
 * untouched. Nothing is retried or turned into a failure here, so callers handle EINTR and short
 * counts themselves.
 */
#include "system_calls.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace Cinqlet {

// The leading :: is needed in these bodies: a bare name would find the member itself and recurse
// without end.
ssize_t SystemCalls::write(int fd, const void* bytes, std::size_t size) const {
  return ::write(fd, bytes, size);
}

ssize_t SystemCalls::read(int fd, void* bytes, std::size_t size) const {
  return ::read(fd, bytes, size);
}

int SystemCalls::poll(pollfd* fds, nfds_t count, int timeout) const {
  return ::poll(fds, count, timeout);
}

int SystemCalls::open(const char* path, int flags) const {
  return ::open(path, flags);
}

int SystemCalls::close(int fd) const {
  return ::close(fd);
}

int SystemCalls::fstat(int fd, struct stat* status) const {
  return ::fstat(fd, status);
}

int SystemCalls::fcntl(int fd, int command, int argument) const {
  return ::fcntl(fd, command, argument);
}

int SystemCalls::ttyname_r(int fd, char* path, std::size_t size) const {
  return ::ttyname_r(fd, path, size);
}

ssize_t SystemCalls::getrandom(void* bytes, std::size_t size, unsigned flags) const {
  return ::getrandom(bytes, size, flags);
}

}  // namespace Cinqlet
