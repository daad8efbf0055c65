#pragma once
// Where the evaluation modes print their report: one print per line, each
// written out at once (a run is watched while it goes), so a printed text
// that ends with a line feed is followed by an empty line.
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace talvenor::eval {

class ReportOutput {
 public:
  explicit ReportOutput(std::ostream& out) : out_(out) {}

  // The text and one line feed. Safe from any thread (an engine prints its
  // own lines while the run waits for it).
  void print(std::string_view text);

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

// A similarity (0 ... 1) as the report shows it: a whole percentage, the
// fraction cut off.
std::int64_t wholePercent(double similarity);

}  // namespace talvenor::eval
