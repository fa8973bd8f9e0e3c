/*
 * Tests and converts single command-line arguments, reading each character by character up to its
 * NUL.
 */
#include "lib/tool/command_line.h"

#include "lib/platform/dos.h"
#include "lib/table/table_of_tables.h"

namespace qz {

bool is_switch(const char* arg, char letter) {
  // An empty arg fails on arg[0], before arg[1] is read.
  return arg[0] == '/' && dos_upper(arg[1]) == letter;
}

int application_number(const char* digits) {
  if (*digits == '\0') return -1;
  int value = 0;
  for (; *digits != '\0'; ++digits) {
    if (*digits < '0' || *digits > '9') return -1;
    value = value * 10 + (*digits - '0');
    // Tested after each digit, so value never passes 319 and cannot overflow: "32" stops here,
    // "0031" gives 31.
    if (value > static_cast<int>(kSlotCount)) return -1;
  }
  return value;
}

bool is_dos_name(const char* s) {
  for (; *s != '\0'; ++s) {
    if (!is_dos_name_char(static_cast<unsigned char>(*s))) return false;
  }
  return true;
}

void upper_in_place(char* s) {
  for (; *s != '\0'; ++s) *s = dos_upper(*s);
}

}  // namespace qz
