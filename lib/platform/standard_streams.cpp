#include "lib/platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qz {
namespace {

bool closed_at_start[3] = {false, false, false};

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

Output* standard_stream(int fd) {
  // Never destroyed: a program may print until it exits.
  static Output* const out = new Output(stdout);
  static Output* const err = new Output(stderr);
  static Output* const lost_out = new Output(Output::refusing());
  static Output* const lost_err = new Output(Output::refusing());
  if (fd == 2) return closed_at_start[2] ? lost_err : err;
  return fd == 1 && closed_at_start[1] ? lost_out : out;
}

bool close_output(Output* out) { return out->close(); }

}  // namespace qz
