// The I/O floor of a run over a product directory: floor DIR [KEEP...]
//
// Reads every table file of DIR (the table of tables QZTABTAB.LD4 and the application
// tables QZxxTABL.LD4) in name order and writes each one back the
// way the tools must, crash-safely: a temporary file beside it, its bytes flushed to
// disk, renamed over the file, and the directory flushed. Files named as KEEP are
// read but not written (the tool left them as they were). Nothing else is done, so
// a tool can cost no less than this. Exit status 0, or 1 when a file could not be
// read or written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_table_file(const std::string& name) {
  if (name == "QZTABTAB.LD4") return true;
  return name.size() == 12 && name.compare(0, 2, "QZ") == 0 &&
         name.compare(4, 8, "TABL.LD4") == 0;
}

bool read_all(const std::string& path, std::vector<char>& data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    data.insert(data.end(), buf, buf + n);
  }
}

bool write_all(int fd, const std::vector<char>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool replace(const std::string& dir, const std::string& name, const std::vector<char>& data) {
  std::string path = dir + "/" + name;
  std::string temp = dir + "/." + name + ".floor.tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, data) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  ok = ::fsync(dfd) == 0;
  ::close(dfd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: floor DIR [KEEP...]\n");
    return 1;
  }
  std::string dir = argv[1];
  std::vector<std::string> keep(argv + 2, argv + argc);
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "floor: cannot read %s\n", dir.c_str());
    return 1;
  }
  while (dirent* e = ::readdir(d)) {
    if (is_table_file(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());

  int status = 0;
  std::vector<char> data;
  for (const std::string& name : names) {
    if (!read_all(dir + "/" + name, data)) {
      std::fprintf(stderr, "floor: cannot read %s\n", name.c_str());
      status = 1;
      continue;
    }
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    if (!replace(dir, name, data)) {
      std::fprintf(stderr, "floor: cannot write %s\n", name.c_str());
      status = 1;
    }
  }
  return status;
}
