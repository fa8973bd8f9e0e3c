#include "lib/tool/run_lock.h"

namespace qz {

Lock lock_run_directory(Dos& dos, const char* directory, const char* shown, Output* out,
                        const HostNotes& notes) {
  // The lock's own lines (a run that waits) go where the notes go, and are off with them.
  dos.set_notices(notes.err);
  Lock lock = dos.lock_directory(directory);
  if (lock == Lock::kUnsupported) {
    print(out,
          "Directory %s cannot be locked: its file system does not support locks; "
          "with QZ_NO_LOCK=1 the tools run without a lock.\n",
          shown);
    note_file(notes, dos, directory, dos.last_error());
  }
  return lock;
}

}  // namespace qz
