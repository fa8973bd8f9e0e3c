// What a run prints to an output, held in memory.
#pragma once

#include <string>

#include "lib/platform/output.h"
#include "lib/tool/rule_words.h"

namespace qz::test {

// An output whose bytes stay in memory.
class Captured {
 public:
  Output* stream() { return &out_; }
  // What was written since the previous call.
  std::string take() { return out_.take(); }

 private:
  Output out_;
};

// Runs a call that prints to an output and gives back what it printed.
template <class Call>
std::string printed_by(Call call) {
  Captured out;
  call(out.stream());
  return out.take();
}

// Runs a rule with an observer that prints its events in the tools' words, and gives
// back what it printed.
template <class Rule>
std::string worded_by(Rule rule) {
  Captured out;
  rule_printer said(out.stream());
  rule(&said);
  return out.take();
}

}  // namespace qz::test
