// The tools' words for the rules' events: QZTBLINS and QZTBLREM print them as they
// come, QZTBLCHK and QZTBLTXT quote them where a finding or a refusal gives the tools'
// own message. One row per event; the words are the format strings of the messages,
// byte for byte, each over the event's numbers in the order rule_events.h gives them.
#pragma once

#include <span>
#include <string>

#include "lib/platform/output.h"
#include "lib/rules/rule_events.h"

namespace qz {

// Who prints an event's words as a message of its own: the tool that runs the rule
// (claiming a slot: QZTBLINS; freeing one: QZTBLREM).
enum class RuleFamily { kValidation, kLinking, kUnlinking, kClaiming, kFreeing };

struct rule_words_row {
  RuleEvent kind;
  RuleFamily family;
  const char* format;  // the whole line, its indent and line end included
};

// Every row, one per event kind.
[[nodiscard]] std::span<const rule_words_row> rule_words();

// Prints the event in its words.
void say_rule(Output* out, const rule_event& e);
// The event in its words, without the line end.
[[nodiscard]] std::string rule_text(const rule_event& e);

// An observer that prints every event it is told in its words.
struct rule_printer : rule_observer {
  explicit rule_printer(Output* to) : out(to) {}
  void told(const rule_event& e) override { say_rule(out, e); }
  Output* out;
};

}  // namespace qz
