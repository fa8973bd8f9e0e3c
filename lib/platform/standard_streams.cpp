/*
 * Puts /dev/null on the closed ones among descriptors 0 to 2 and records each in closed_at_start.
 * standard_stream later reads that record to choose between the real stream and a failing one, so
 * the guard has to run first.
 */
#include "lib/platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qz {
namespace {

bool closed_at_start[3] = {false, false, false};

ssize_t refuse_write(void*, const char*, std::size_t) {
  errno = EBADF;
  return -1;
}

}  // namespace

bool guard_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed_at_start[fd] = true;
    // The lowest free number: this one, the ones below being open.
    int null = ::open("/dev/null", O_RDWR);
    if (null != fd) {
      if (null >= 0) ::close(null);
      return false;
    }
  }
  return true;
}

std::FILE* standard_stream(int fd) {
  std::FILE* standard = fd == 2 ? stderr : stdout;
  if (fd < 1 || fd > 2 || !closed_at_start[fd]) return standard;
  std::FILE* lost = fopencookie(nullptr, "w", {nullptr, refuse_write, nullptr, nullptr});
  return lost != nullptr ? lost : standard;
}

bool close_output(std::FILE* stream) {
  // Read before fclose, which ends the stream; fclose still runs after an earlier error.
  bool written = std::ferror(stream) == 0;
  return std::fclose(stream) == 0 && written;
}

}  // namespace qz
