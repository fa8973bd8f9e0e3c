// What the manual-page tests read: the message templates of a source, the literal
// format strings handed to the output functions (there must be none: every message
// comes from a message table), and whether a rendered page shows a template, its
// conversions standing for any word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz::test {

struct message_template {
  std::string text;  // the literal's bytes, escapes decoded; adjacent literals joined
  int line = 0;      // where its first literal begins
};

// Every template of a C++ source: each run of adjacent string literals among the
// arguments of a call of print, put or printed (the programs' output), fprintf, printf,
// dprintf, vfprintf, fputs, puts (with or without std::) or host_note, not inside a
// nested call (which is read on its own). Comments and character literals are skipped. Templates with nothing but
// blanks and conversions (an indent, "%s") say nothing and are left out.
std::vector<message_template> message_templates(std::string_view source);

// The same of the calls of say, refuse and fail, with which a program makes the reasons
// that its messages print (QZTBLTXT's, text/assembly.h).
std::vector<message_template> reason_templates(std::string_view source);

// A page as mandoc renders it for a terminal, reduced to plain words: overstrikes
// (bold, underline) dropped and every run of white space made one blank.
std::string plain_words(std::string_view rendered);

// Whether text, reduced by plain_words, holds the template, also reduced. A printf
// conversion (%s, %.2s, %u, %d, %zu ...) stands for one word of the page, a
// placeholder such as "path" or "C:\QZSYS\QZTABTAB.LD4": without brackets, quotes
// or commas, and not ending in punctuation. Where the conversion touches other
// characters of the template ("QZTABTAB.%.3s", "%sLoading"), it may also stand for
// nothing. "%%" is a "%".
bool shows_template(std::string_view text, std::string_view templ);

}  // namespace qz::test
