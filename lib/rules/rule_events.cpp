/*
 * Sorts event kinds into errors and mere reports, and hands events to an observer if there is one.
 */
#include "lib/rules/rule_events.h"

namespace qz {

bool is_rule_error(RuleEvent kind) {
  switch (kind) {
    case RuleEvent::kListedFieldElsewhere:
    case RuleEvent::kEntryAdded:
    case RuleEvent::kReferenceBlockAdded:
    case RuleEvent::kBlockReferenceIncorrect:
    case RuleEvent::kEntryDeleted:
    case RuleEvent::kEntryReplaced:
      return false;
    // A kind not listed above counts as an error.
    default:
      return true;
  }
}

void tell(rule_observer* observer, const rule_event& e) {
  if (observer != nullptr) observer->told(e);
}

}  // namespace qz
