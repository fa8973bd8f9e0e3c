// Env on wide-character Win32 calls, and the removal of temporary files when Ctrl-C or
// Ctrl-Break ends the run.
//
// Descriptors are numbers of a table of handles. Host paths are "/x/..." for drive X
// (see env.h); names are OEM code page bytes. Where Windows differs from POSIX:
//   - A file's permission bits are 0444 with the read-only attribute, else 0666; a
//     directory's 0777; owners are 0 and cannot be changed.
//   - A file's identity (device, inode) is its volume serial number and file index.
//   - Directories are held open without FILE_SHARE_DELETE: while a run holds one,
//     nobody renames or removes it, so a name "in" it is its held path and that name.
//   - A rename over a file that this process holds open first closes those handles
//     (Windows refuses to replace an open file); they read nothing afterwards.
//   - DOS device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) name
//     no file: NUL written to discards, every other open of one is refused.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <vector>

#include "lib/platform/env.h"

namespace qz {
namespace {

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_NOT_READY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    case ERROR_NOT_SUPPORTED:
      return EOPNOTSUPP;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

int fail() { return -errno_of(GetLastError()); }

// Name bytes are the OEM code page's, both ways, as DOS wrote them.
std::wstring widen(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  }
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                        nullptr, nullptr);
  }
  return bytes;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The Windows spelling of a host path: "/x/A" is "X:\A", "//S/H/A" is "\\S\H\A",
// "X:/A" and relative paths keep their form with "\" between names. "/" alone, the
// place above the drives, names nothing: "".
std::string windows_spelling(const std::string& path) {
  std::string out;
  if (path.size() >= 2 && path[0] == '/' && is_letter(path[1]) &&
      (path.size() == 2 || path[2] == '/')) {
    out = std::string{upper(path[1]), ':', '\\'};
    out += path.substr(path.size() == 2 ? 2 : 3);
  } else if (path == "/") {
    return std::string();
  } else {
    out = path;
  }
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::wstring native(const std::string& path) { return widen(windows_spelling(path)); }

// The Env's spelling of a full Windows path, as GetFinalPathNameByHandleW or
// GetFullPathNameW give it.
std::string env_spelling(const std::wstring& wide) {
  std::string p = narrow(wide);
  if (p.rfind("\\\\?\\UNC\\", 0) == 0) {
    p = "\\\\" + p.substr(8);
  } else if (p.rfind("\\\\?\\", 0) == 0) {
    p = p.substr(4);
  }
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') {
    std::string rest = p.substr(2);
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    if (rest == "/") rest.clear();
    return std::string{'/', lower(p[0])} + rest;
  }
  while (p.size() > 2 && p.back() == '/') p.pop_back();
  return p;
}

// Whether the last name of a path is a DOS device (with any extension, blanks aside).
bool device_name(const std::string& path, bool* nul) {
  std::size_t slash = path.find_last_of("/\\:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = upper(c);
  *nul = name == "NUL";
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

bool device_name(const std::string& path) {
  bool nul = false;
  return device_name(path, &nul);
}

// The descriptor table. A slot is free when its handle is INVALID_HANDLE_VALUE.
struct Descriptor {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool directory = false;
  bool readable = true;
  bool writable = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool detached = false;  // closed under the caller by a rename over its file
};
constexpr int kFirstDescriptor = 3;  // no number of a standard stream
std::mutex table_lock;
std::vector<Descriptor> table;

// A descriptor for h; reading and writing tell what it was opened for, as POSIX
// tells a read on a descriptor opened to write (EBADF).
int add_descriptor(HANDLE h, bool directory, bool reading, bool writing) {
  Descriptor d;
  d.handle = h;
  d.directory = directory;
  d.readable = reading;
  d.writable = writing;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    d.volume = info.dwVolumeSerialNumber;
    d.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  std::lock_guard<std::mutex> hold(table_lock);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].handle == INVALID_HANDLE_VALUE && !table[i].detached) {
      table[i] = d;
      return static_cast<int>(i) + kFirstDescriptor;
    }
  }
  table.push_back(d);
  return static_cast<int>(table.size()) - 1 + kFirstDescriptor;
}

// The handle of descriptor fd, or INVALID_HANDLE_VALUE.
HANDLE handle_of(int fd, Descriptor* copy = nullptr) {
  std::lock_guard<std::mutex> hold(table_lock);
  std::size_t i = static_cast<std::size_t>(fd - kFirstDescriptor);
  if (fd < kFirstDescriptor || i >= table.size()) return INVALID_HANDLE_VALUE;
  if (copy != nullptr) *copy = table[i];
  return table[i].handle;
}

// Closes every handle of this process on the file or directory (volume, index),
// keeping their descriptors, which read and write nothing afterwards.
void detach(std::uint64_t volume, std::uint64_t index) {
  std::lock_guard<std::mutex> hold(table_lock);
  for (Descriptor& d : table) {
    if (d.handle == INVALID_HANDLE_VALUE || d.volume != volume || d.index != index) continue;
    CloseHandle(d.handle);
    d.handle = INVALID_HANDLE_VALUE;
    d.detached = true;
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_native(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};  // never inherited
  return CreateFileW(path.c_str(), access, share, &sa, disposition, flags, nullptr);
}

// The full path of an open handle, Windows-spelt; empty when it cannot be told.
std::wstring final_path(HANDLE h) {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::wstring();
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(n + 1);
  }
}

std::wstring strip_long_prefix(std::wstring p) {
  if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + p.substr(8);
  if (p.rfind(L"\\\\?\\", 0) == 0) return p.substr(4);
  return p;
}

// Why in_directory() gave no path: dir is no open directory (EBADF), or the name none
// of its entries can have.
int not_in_directory(int dir) {
  Descriptor d;
  return handle_of(dir, &d) == INVALID_HANDLE_VALUE || !d.directory ? -EBADF : -ENOENT;
}

// The Windows path of entry `name` of the directory open at dir; empty when there is
// none.
std::wstring in_directory(int dir, const std::string& name) {
  Descriptor d;
  HANDLE h = handle_of(dir, &d);
  // "./NAME" is NAME, as openat(2) takes it.
  const std::string entry = name.rfind("./", 0) == 0 ? name.substr(2) : name;
  if (h == INVALID_HANDLE_VALUE || !d.directory || entry.empty() ||
      entry.find_first_of("/\\:") != std::string::npos || entry == "." || entry == "..") {
    return std::wstring();
  }
  std::wstring base = strip_long_prefix(final_path(h));
  if (base.empty()) return base;
  if (base.back() != L'\\') base += L'\\';
  return base + widen(entry);
}

void fill(const BY_HANDLE_FILE_INFORMATION& st, FileInfo* info) {
  bool link = (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info->directory = !link && (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->regular = !link && !info->directory;
  if (info->directory) {
    info->mode = 0777;
  } else {
    info->mode = (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  }
  info->uid = 0;
  info->gid = 0;
  info->size = (static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
  info->links = st.nNumberOfLinks;
  info->device = st.dwVolumeSerialNumber;
  info->inode = (static_cast<std::uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow;
}

// The errno of an open of path that failed, as POSIX words it: a directory opened to
// write is EISDIR, a name below a file ENOTDIR.
int refusal(const std::wstring& path) {
  const DWORD error = GetLastError();
  int r = -errno_of(error);
  if (r == -EACCES) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return -EISDIR;
    }
  } else if (r == -ENOENT) {
    // A name longer than any file system keeps.
    std::size_t from = 0;
    for (std::size_t end; from <= path.size(); from = end + 1) {
      end = path.find_first_of(L"\\/", from);
      if (end == std::wstring::npos) end = path.size();
      if (end - from > 255) return -ENAMETOOLONG;
    }
    std::wstring up = path;
    for (std::size_t slash; (slash = up.find_last_of(L"\\/")) != std::wstring::npos && slash > 0;) {
      up.resize(slash);
      DWORD attributes = GetFileAttributesW(up.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -ENOTDIR;
      break;
    }
  }
  return r;
}

int stat_handle(HANDLE h, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION st;
  if (!GetFileInformationByHandle(h, &st)) return fail();
  fill(st, info);
  if (GetFileType(h) != FILE_TYPE_DISK) info->regular = false;
  return 0;
}

// What the entry at a Windows path is; follow says whether a link is followed.
int stat_native(const std::wstring& path, bool follow, FileInfo* info) {
  if (path.empty()) return -ENOENT;
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = open_native(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) return refusal(path);
  int r = stat_handle(h, info);
  CloseHandle(h);
  return r;
}

// Opens an existing file (or, with backup semantics, a directory) never through a link
// at its last name: ELOOP there.
int open_no_link(const std::wstring& path, DWORD access, bool directories) {
  if (path.empty()) return -ENOENT;
  DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (directories ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  HANDLE h = open_native(path, access, kShareAll, OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) return refusal(path);
  BY_HANDLE_FILE_INFORMATION st;
  if (!GetFileInformationByHandle(h, &st)) {
    int r = fail();
    CloseHandle(h);
    return r;
  }
  if ((st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    return -ELOOP;
  }
  return add_descriptor(h, (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, true,
                        (access & GENERIC_WRITE) != 0);
}

// Whether the last name of a Windows path is a link; false also when it is missing.
bool is_link(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The temporary files of the process, kept so that the console handler (run on a
// thread of its own while the others go on) can remove them without allocating. A
// slot is free (0), being filled or emptied (1), or names a live temporary file (2).
constexpr int kTemporarySlots = 32;
constexpr std::size_t kTemporaryPath = 1024;
struct TemporarySlot {
  std::atomic<int> state{0};
  wchar_t path[kTemporaryPath] = {};
};
TemporarySlot temporaries[kTemporarySlots];

BOOL WINAPI remove_temporaries(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  for (TemporarySlot& slot : temporaries) {
    if (slot.state.load(std::memory_order_acquire) == 2) DeleteFileW(slot.path);
  }
  // The next handler, in the end the default one, ends the process.
  return FALSE;
}

std::wstring full_path(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

// Same full path, Windows ignoring the case of names.
bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Notes a temporary file before it is made, so that no Ctrl-C falls between its making
// and its noting. A table that is full notes nothing: the file is then only removed on
// the ordinary paths.
void note_temporary(const std::wstring& path) {
  static std::once_flag armed;
  std::call_once(armed, [] { SetConsoleCtrlHandler(remove_temporaries, TRUE); });
  std::wstring full = full_path(path);
  if (full.size() >= kTemporaryPath) return;
  for (TemporarySlot& slot : temporaries) {
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    std::wmemcpy(slot.path, full.c_str(), full.size() + 1);
    slot.state.store(2, std::memory_order_release);
    return;
  }
}

void forget_temporary(const std::wstring& path) {
  std::wstring full = full_path(path);
  for (TemporarySlot& slot : temporaries) {
    int expected = 2;
    if (slot.state.load(std::memory_order_acquire) != 2 || !same_path(full, slot.path)) continue;
    if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      slot.path[0] = L'\0';
      slot.state.store(0, std::memory_order_release);
    }
    return;
  }
}

int make_temporary(const std::wstring& path) {
  if (path.empty()) return -ENOENT;
  note_temporary(path);
  HANDLE h = open_native(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    int r = refusal(path);
    // Someone else's file of that name is not ours to remove.
    forget_temporary(path);
    return r;
  }
  return add_descriptor(h, false, true, true);
}

// Puts from in the place of to, on the disk before it returns. Windows replaces no file
// that is open: this process's own handles on the file replaced go first.
// A directory moves over an empty directory only, never over a file, and a file never
// over a directory, as rename(2) has it.
int move_over(const std::wstring& from, const std::wstring& to) {
  if (from.empty() || to.empty()) return -ENOENT;
  FileInfo source;
  if (int r = stat_native(from, false, &source); r != 0) return r;
  FileInfo target;
  if (stat_native(to, false, &target) == 0) {
    if (target.directory && !source.directory) return -EISDIR;
    if (!target.directory && source.directory) return -ENOTDIR;
    if (target.directory) {
      if (same_path(full_path(from), full_path(to))) return 0;
      if (!RemoveDirectoryW(to.c_str())) {
        return GetLastError() == ERROR_DIR_NOT_EMPTY ? -ENOTEMPTY : fail();
      }
    } else if (target.device == source.device && target.inode == source.inode) {
      return 0;  // two names of one file: nothing moves
    } else {
      detach(target.device, target.inode);
    }
  }
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return refusal(to);
  }
  forget_temporary(from);
  return 0;
}

int remove_native(const std::wstring& path) {
  if (path.empty()) return -ENOENT;
  if (!DeleteFileW(path.c_str())) return refusal(path);
  forget_temporary(path);
  return 0;
}

ULONGLONG now_ms() { return GetTickCount64(); }

// Opens a directory to hold it. No FILE_SHARE_DELETE: nobody renames or removes the
// directory while it is held. With no_link, a link at the last name is not followed
// (ELOOP).
int hold_directory(const std::wstring& path, bool no_link) {
  if (path.empty()) return -ENOENT;
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = open_native(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) return refusal(path);
  BY_HANDLE_FILE_INFORMATION st;
  int r = GetFileInformationByHandle(h, &st) ? 0 : fail();
  if (r == 0 && (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) r = -ELOOP;
  if (r == 0 && (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) r = -ENOTDIR;
  if (r != 0) {
    CloseHandle(h);
    return r;
  }
  return add_descriptor(h, true, true, false);
}

// The entry names of the directory at a Windows path, without "." and "..".
int list_native(std::wstring path, std::vector<std::string>* names) {
  if (path.empty()) return -ENOENT;
  FileInfo info;
  if (int r = stat_native(path, true, &info); r != 0) return r;
  if (!info.directory) return -ENOTDIR;
  if (path.back() != L'\\') path += L'\\';
  path += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  names->clear();
  if (search == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : fail();
  }
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(narrow(name));
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : -errno_of(error);
}

// Removes an empty directory, as rmdir(2) does: a directory that holds entries is
// ENOTEMPTY, and this process's own handles on it go first (Windows removes no
// directory that a handle without FILE_SHARE_DELETE holds).
int remove_directory_native(const std::wstring& path) {
  if (path.empty()) return -EBUSY;
  std::vector<std::string> names;
  if (int r = list_native(path, &names); r != 0) return r;
  if (!names.empty()) return -ENOTEMPTY;
  FileInfo info;
  if (stat_native(path, false, &info) == 0 && info.directory) detach(info.device, info.inode);
  return RemoveDirectoryW(path.c_str()) ? 0 : refusal(path);
}

// A second name for a file; a directory has none (link(2): EPERM).
int link_native(const std::wstring& existing, const std::wstring& path) {
  if (existing.empty() || path.empty()) return -ENOENT;
  if (CreateHardLinkW(path.c_str(), existing.c_str(), nullptr)) return 0;
  int r = refusal(path);
  DWORD attributes = GetFileAttributesW(existing.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -EPERM;
  }
  return r;
}

class Win32Env final : public Env {
 public:
  int open_read(const std::string& path) override {
    if (device_name(path)) return -EACCES;
    std::wstring p = native(path);
    if (p.empty()) return -ENOENT;
    HANDLE h = open_native(p, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return refusal(p);
    FileInfo info;
    bool directory = stat_handle(h, &info) == 0 && info.directory;
    return add_descriptor(h, directory, true, false);
  }
  int open_update(const std::string& path) override {
    if (device_name(path)) return -EACCES;
    std::wstring p = native(path);
    if (p.empty()) return -ENOENT;
    HANDLE h = open_native(p, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) return refusal(p);
    return add_descriptor(h, false, true, true);
  }
  int open_write(const std::string& path, WriteMode mode) override {
    bool nul = false;
    if (device_name(path, &nul)) {
      if (!nul) return -EACCES;
      HANDLE h = open_native(L"NUL", GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0);
      return h == INVALID_HANDLE_VALUE ? fail() : add_descriptor(h, false, false, true);
    }
    std::wstring p = native(path);
    if (p.empty()) return -ENOENT;
    if (is_link(p)) return -ELOOP;
    const bool append = mode == WriteMode::kAppend;
    DWORD access = append ? FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE
                          : GENERIC_READ | GENERIC_WRITE;
    HANDLE h = open_native(p, access, kShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return refusal(p);
    if (!append && !SetEndOfFile(h)) {
      int r = fail();
      CloseHandle(h);
      return r;
    }
    return add_descriptor(h, false, false, true);
  }
  int create_temporary(const std::string& path) override {
    if (device_name(path)) return -EACCES;
    return make_temporary(native(path));
  }
  int open_directory(const std::string& path) override {
    return hold_directory(native(path), false);
  }
  int open_lock_file(const std::string& path, bool* made) override {
    *made = false;
    if (device_name(path)) return -EACCES;
    std::wstring p = native(path);
    if (p.empty()) return -ENOENT;
    for (;;) {
      int fd = open_no_link(p, GENERIC_READ | GENERIC_WRITE, false);
      if (fd != -ENOENT) return fd;
      HANDLE h = open_native(p, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL);
      if (h != INVALID_HANDLE_VALUE) {
        *made = true;
        return add_descriptor(h, false, true, true);
      }
      if (int r = fail(); r != -EEXIST) return r;
    }
  }
  int open_read_in(int dir, const std::string& name) override {
    if (device_name(name)) return -EACCES;
    std::wstring p = in_directory(dir, name);
    return p.empty() ? not_in_directory(dir) : open_no_link(p, GENERIC_READ, true);
  }
  int open_update_in(int dir, const std::string& name) override {
    if (device_name(name)) return -EACCES;
    std::wstring p = in_directory(dir, name);
    return p.empty() ? not_in_directory(dir) : open_no_link(p, GENERIC_READ | GENERIC_WRITE, false);
  }
  int open_directory_in(int dir, const std::string& name) override {
    std::wstring p = in_directory(dir, name);
    return p.empty() ? not_in_directory(dir) : hold_directory(p, true);
  }
  int make_directory_in(int dir, const std::string& name, unsigned) override {
    std::wstring p = in_directory(dir, name);
    if (p.empty()) return not_in_directory(dir);
    return CreateDirectoryW(p.c_str(), nullptr) ? 0 : refusal(p);
  }
  int remove_directory_in(int dir, const std::string& name) override {
    std::wstring p = in_directory(dir, name);
    return p.empty() ? not_in_directory(dir) : remove_directory_native(p);
  }
  int make_link_in(int from_dir, const std::string& from, int to_dir,
                   const std::string& to) override {
    std::wstring f = in_directory(from_dir, from);
    std::wstring t = in_directory(to_dir, to);
    if (f.empty()) return not_in_directory(from_dir);
    if (t.empty()) return not_in_directory(to_dir);
    return link_native(f, t);
  }
  int list_in(int dir, std::vector<std::string>* names) override {
    Descriptor d;
    HANDLE h = handle_of(dir, &d);
    if (h == INVALID_HANDLE_VALUE || !d.directory) return -EBADF;
    return list_native(strip_long_prefix(final_path(h)), names);
  }
  int create_temporary_in(int dir, const std::string& name, unsigned) override {
    // No permission bits: the new file has what its directory gives new files, as the
    // file it replaces had.
    if (device_name(name)) return -EACCES;
    std::wstring p = in_directory(dir, name);
    return p.empty() ? not_in_directory(dir) : make_temporary(p);
  }
  int stat_in(int dir, const std::string& name, FileInfo* info) override {
    if (device_name(name)) return -ENOENT;
    std::wstring p = in_directory(dir, name);
    return p.empty() ? not_in_directory(dir) : stat_native(p, false, info);
  }
  int rename_in(int dir, const std::string& from, const std::string& to) override {
    if (device_name(to)) return -EACCES;
    std::wstring f = in_directory(dir, from);
    std::wstring t = in_directory(dir, to);
    return f.empty() || t.empty() ? not_in_directory(dir) : move_over(f, t);
  }
  int remove_in(int dir, const std::string& name) override {
    std::wstring p = in_directory(dir, name);
    return p.empty() ? not_in_directory(dir) : remove_native(p);
  }
  std::string directory_path(int dir) override {
    Descriptor d;
    HANDLE h = handle_of(dir, &d);
    if (h == INVALID_HANDLE_VALUE || !d.directory) return std::string();
    std::wstring p = final_path(h);
    return p.empty() ? std::string() : env_spelling(p);
  }
  long read(int fd, void* buf, std::size_t n) override {
    Descriptor d;
    HANDLE h = handle_of(fd, &d);
    if (h == INVALID_HANDLE_VALUE || !d.readable) return -EBADF;
    if (d.directory) return -EISDIR;
    DWORD got = 0;
    DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!ReadFile(h, buf, ask, &got, nullptr)) {
      // The writer of a pipe went: its end.
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
      return fail();
    }
    return static_cast<long>(got);
  }
  long write(int fd, const void* buf, std::size_t n) override {
    Descriptor d;
    HANDLE h = handle_of(fd, &d);
    if (h == INVALID_HANDLE_VALUE || !d.writable) return -EBADF;
    DWORD put = 0;
    DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!WriteFile(h, buf, ask, &put, nullptr)) return fail();
    return static_cast<long>(put);
  }
  int sync(int fd) override {
    Descriptor d;
    HANDLE h = handle_of(fd, &d);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    // A directory's entries are made durable by the writes through that made them
    // (MOVEFILE_WRITE_THROUGH); Windows flushes no directory handle.
    if (d.directory) return 0;
    if (FlushFileBuffers(h)) return 0;
    // The null device and pipes keep nothing.
    DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK ? fail() : 0;
  }
  int close(int fd) override {
    std::lock_guard<std::mutex> hold(table_lock);
    std::size_t i = static_cast<std::size_t>(fd - kFirstDescriptor);
    if (fd < kFirstDescriptor || i >= table.size()) return -EBADF;
    Descriptor& d = table[i];
    if (d.handle == INVALID_HANDLE_VALUE && !d.detached) return -EBADF;
    bool closed = d.handle == INVALID_HANDLE_VALUE || CloseHandle(d.handle);
    d = Descriptor{};
    return closed ? 0 : fail();
  }
  int lock(int fd, LockMode mode, int wait_ms) override {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (mode == LockMode::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    const ULONGLONG deadline = now_ms() + static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms);
    for (;;) {
      // The whole file, as far as a file can reach; held by this handle alone and gone
      // with it.
      OVERLAPPED at{};
      if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) return 0;
      DWORD error = GetLastError();
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return -errno_of(error);
      ULONGLONG now = now_ms();
      if (wait_ms != kWaitForever && now >= deadline) return -EAGAIN;
      ULONGLONG left = wait_ms == kWaitForever ? 10 : deadline - now;
      Sleep(static_cast<DWORD>(left < 10 ? left : 10));
    }
  }
  int stat(const std::string& path, FileInfo* info) override {
    if (device_name(path)) return -ENOENT;
    return stat_native(native(path), true, info);
  }
  int fstat(int fd, FileInfo* info) override {
    Descriptor d;
    HANDLE h = handle_of(fd, &d);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    int r = stat_handle(h, info);
    // An open file stays on its volume; Wine gives serial 0 for a handle whose file was
    // renamed since it was opened.
    if (r == 0 && d.volume != 0) info->device = d.volume;
    return r;
  }
  int set_mode(int fd, unsigned mode) override {
    // The owner-write bit is the read-only attribute; Windows has no other bits.
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return fail();
    DWORD attributes = basic.FileAttributes;
    if ((mode & 0200) == 0) {
      attributes |= FILE_ATTRIBUTE_READONLY;
    } else {
      attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    }
    if (attributes == basic.FileAttributes) return 0;
    basic.FileAttributes = attributes;
    basic.CreationTime.QuadPart = 0;  // 0: left as they are
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) ? 0 : fail();
  }
  int set_owner(int fd, unsigned, unsigned) override {
    // Every file is owner 0 here: there is nothing to give.
    return handle_of(fd) == INVALID_HANDLE_VALUE ? -EBADF : 0;
  }
  int may_write(const std::string& path) override {
    if (device_name(path)) return -EACCES;
    std::wstring p = native(path);
    if (p.empty()) return -ENOENT;
    DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail();
    // On a directory the read-only attribute says nothing about writing in it.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? -EACCES : 0;
  }
  int rename(const std::string& from, const std::string& to) override {
    if (device_name(to)) return -EACCES;
    return move_over(native(from), native(to));
  }
  int make_link(const std::string& existing, const std::string& path) override {
    return link_native(native(existing), native(path));
  }
  int make_directory(const std::string& path, unsigned) override {
    std::wstring p = native(path);
    if (p.empty()) return -EEXIST;
    return CreateDirectoryW(p.c_str(), nullptr) ? 0 : fail();
  }
  int remove_file(const std::string& path) override {
    if (device_name(path)) return -EACCES;
    return remove_native(native(path));
  }
  int remove_directory(const std::string& path) override {
    return remove_directory_native(native(path));
  }
  int list(const std::string& dir, std::vector<std::string>* names) override {
    return list_native(native(dir), names);
  }
  std::string getenv(const std::string& name) override {
    std::wstring wide = widen(name);
    DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::string();
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
  }
  std::string cwd() override { return real_path("."); }
  std::string real_path(const std::string& path) override {
    std::wstring p = native(path);
    if (p.empty()) return path == "/" ? path : std::string();
    HANDLE h = open_native(p, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::wstring real = final_path(h);
    CloseHandle(h);
    return real.empty() ? std::string() : env_spelling(real);
  }
  int pid() override { return static_cast<int>(GetCurrentProcessId()); }
  std::string default_drive_root(char letter) override {
    if (letter < 'A' || letter > 'Z') return std::string();
    if ((GetLogicalDrives() & (1u << (letter - 'A'))) == 0) return std::string();
    return std::string{'/', lower(letter)};
  }
  std::string shown_path(const std::string& path) override {
    std::string shown = windows_spelling(path);
    return shown.empty() ? path : shown;
  }
  std::string own_path(const std::string& path) override {
    // "D:X" and "D:" are relative to D's working directory.
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
      return env_spelling(full_path(native(path)));
    }
    std::string own = path;
    for (char& c : own) {
      if (c == '\\') c = '/';
    }
    return own;
  }
};

}  // namespace

Env& host_env() {
  static Win32Env env;
  return env;
}

}  // namespace qz
