#pragma once
// Collecting the prompts of the text cases as chat records: a clean-up engine
// that answers nothing and keeps what it was asked, the record of one case
// and the export file, one JSON object per line.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "eval/report_output.h"
#include "pipeline/engines.h"

namespace talvenor::eval {

class RecordingEngine final : public CleanupEngine {
 public:
  struct Call {
    std::string system;
    std::string user;  // the cacheable beginning and the rest, joined
    friend bool operator==(const Call&, const Call&) = default;
  };

  std::string displayName() const override { return "Export"; }
  void load(const std::function<void(double)>&) override {}
  std::string generate(const std::string& system, const std::string& userPrefix, const std::string& user,
                       int maxTokens) override;
  void warm(const std::vector<PromptMessages>&) noexcept override {}

  void clear();
  // How many calls arrived since the last clear, and the call when exactly one did.
  std::pair<std::size_t, std::optional<Call>> recorded() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// One chat record on one line: {"id":…,"messages":[system, user, assistant]}
// with sorted keys, "/" unescaped and UTF-8 as is. Nothing when a text is
// not well-formed UTF-8 (the record could not be read back as it was).
std::optional<std::string> chatRecordLine(const std::string& id, const RecordingEngine::Call& call,
                                          const std::string& expected);

struct ExportState {
  std::vector<std::string> lines;
  std::int64_t withoutCall = 0;       // the pipeline never asked the model
  std::int64_t moreThanOneCall = 0;   // more than one prompt: no single record
  std::int64_t notSerializable = 0;   // a text that is not UTF-8

  // The record of one case from what the recorder holds after it.
  void addCase(const std::string& id, const RecordingEngine& recorder, const std::string& expected);
};

// Writes the lines (each ending in "\n"; a lone "\n" for none) atomically to
// the path as given, prints the closing line and returns the run's status:
// 0 when written, 1 when not.
int writeExport(const std::string& path, const ExportState& state, ReportOutput& out);

}  // namespace talvenor::eval
