#include "lib/platform/standard_streams.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace qz {
namespace {

bool closed_at_start[3] = {false, false, false};

}  // namespace

#ifdef _WIN32

// A descriptor without a handle: the C library numbers 0 to 2 stay its standard ones,
// so the null device is put onto the number itself.
bool guard_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) >= 0) continue;
    closed_at_start[fd] = true;
    int null = _open("NUL", _O_RDWR | _O_BINARY);
    if (null < 0) return false;
    bool put = null == fd || _dup2(null, fd) == 0;
    if (null != fd) _close(null);
    if (!put) return false;
  }
  return true;
}

void program_arguments(int* argc, char*** argv) {
  static std::vector<std::string> words;
  static std::vector<char*> pointers;
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return;
  for (int i = 0; i < n; ++i) {
    int size = WideCharToMultiByte(CP_OEMCP, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
    if (size > 0) WideCharToMultiByte(CP_OEMCP, 0, wide[i], -1, word.data(), size, nullptr, nullptr);
    word.resize(word.size() - 1);  // the terminating NUL
    words.push_back(std::move(word));
  }
  LocalFree(wide);
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  *argc = n;
  *argv = pointers.data();
}

#else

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

void program_arguments(int*, char***) {}

#endif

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
