#include "eval/run_summary.h"

#include <algorithm>

#include "text/text.h"

namespace talvenor::eval {

namespace {

std::int64_t percentOf(const Tally& tally) {
  return wholePercent(tally.similarity / static_cast<double>(tally.cases));
}

}  // namespace

Tally totalOf(const TextRunTotals& totals) {
  Tally total;
  for (const auto& [name, tally] : totals.tallies) total += tally;
  return total;
}

int printRunSummary(const TextRunTotals& totals, ReportOutput& out) {
  if (totals.tallies.empty()) return 0;
  // Code-point order of the canonical forms: "Z" before "a".
  struct Row {
    std::string key;
    const std::string* name;
    const Tally* tally;
  };
  std::vector<Row> classes;
  for (const auto& [name, tally] : totals.tallies) classes.push_back({text::nfc(name), &name, &tally});
  std::stable_sort(classes.begin(), classes.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

  out.print("Je Fehlerklasse:");
  for (const auto& [key, name, tally] : classes) {
    out.print("  " + *name + ": " + std::to_string(tally->cases) + " Fälle · " + std::to_string(percentOf(*tally)) +
              " % · Pflichtstellen " + std::to_string(tally->mustMet) + "/" + std::to_string(tally->must) + " · " +
              std::to_string(tally->ms) + " ms");
  }
  const Tally total = totalOf(totals);
  out.print("Gesamt: " + std::to_string(total.cases) + " Fälle · Ähnlichkeit " + std::to_string(percentOf(total)) +
            " % · Pflichtstellen " + std::to_string(total.mustMet) + " von " + std::to_string(total.must) +
            " · LLM " + std::to_string(total.ms) + " ms");
  if (!totals.unmet.empty()) {
    std::string text = "Nicht erfüllt:";
    for (const std::string& entry : totals.unmet) text += "\n  " + entry;
    out.print(text);
  }
  return 0;
}

}  // namespace talvenor::eval
