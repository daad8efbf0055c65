#pragma once
// The closing lines of a text-case run: one line per error class, the total
// and the unmet expectations.
#include "eval/case_checks.h"
#include "eval/report_output.h"

namespace talvenor::eval {

// The sum of all classes' tallies.
Tally totalOf(const TextRunTotals& totals);

// Prints the summary (nothing when no case was counted) and returns the
// run's status, 0 whatever the scores.
int printRunSummary(const TextRunTotals& totals, ReportOutput& out);

}  // namespace talvenor::eval
