#include "tools/norvdiag/core/rule_table.h"

#include "tools/norvdiag/core/bridge_rules.h"
#include "tools/norvdiag/core/filter_rules.h"
#include "tools/norvdiag/core/library_rules.h"
#include "tools/norvdiag/core/stream_rules.h"

namespace norvdiag {

Rules RuleTable(const Diagnosis& d) {
  Rules table;
  AddFilterRules(d, table);
  if (d.filter.created) {
    AddStreamRules(d, table);
    AddLibraryRules(d, table);
  }
  // The bridge's files are found whatever the filter did.
  if (BridgeJudged(d.bridge)) AddBridgeRules(d.bridge, d.install, table);
  return table;
}

}  // namespace norvdiag
