#include "lib/tool/run_lock.h"

#include "lib/tool/tool_messages.h"

namespace qz {

Lock lock_run_directory(Dos& dos, const char* directory, const char* shown, Output* out,
                        const HostNotes& notes) {
  // The lock's own lines (a run that waits) go where the notes go, and are off with them.
  dos.set_notices(notes.err);
  Lock lock = dos.lock_directory(directory);
  if (lock == Lock::kUnsupported) {
    print(out, format_of(kRunLockMessages, RunLockMessage::kUnsupported), shown);
    note_file(notes, dos, directory, dos.last_error());
  }
  return lock;
}

}  // namespace qz
