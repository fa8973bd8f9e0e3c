// Pieces of the tools' command lines.
#pragma once

namespace qz {

// Whether arg is the switch "/X" for letter X (upper case), in either case.
[[nodiscard]] bool is_switch(const char* arg, char letter);
// The decimal application number in digits (leading zeros allowed): 0 to 31, or -1
// when there are no digits, a character is not a digit, or the value passes 31
// however many digits it has.
[[nodiscard]] int application_number(const char* digits);
// Whether every character of s may stand in a DOS file name; a prefix or extension
// with any other character (a separator, a wildcard) would change which file is used.
[[nodiscard]] bool is_dos_name(const char* s);
// Upper-cases a to z in place and nothing else.
void upper_in_place(char* s);

}  // namespace qz
