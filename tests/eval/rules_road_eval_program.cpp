// `talvenor --eval` as the program runs it, with one part replaced: the
// local clean-up model loads but answers no request, so every text takes
// the rules road. Everything else is the program's own (speech engine, rule
// passes, resources, audio reader). The evaluation gate runs on this in CI:
// a random-weight test model's rewrites of plain text pass the rewrite
// checks (only changed details, medical and legal texts are held to the
// dictated words), which would make the figures those of chance.
#include <cstdio>
#include <stdexcept>

#include "eval/program_eval.h"

namespace {

using namespace talvenor;
using namespace talvenor::eval;

class SilentModel final : public LocalCleanupEngine {
 public:
  std::string displayName() const override { return "Regelweg"; }
  void load(const std::function<void(double)>& progress) override {
    if (progress) progress(1.0);
  }
  std::string generate(const std::string&, const std::string&, const std::string&, int) override {
    throw std::runtime_error("no language model in this run");
  }
  CleanupMetrics lastMetrics() override { return {}; }
  std::vector<ForwardTiming> benchmarkForward(int, const std::vector<int>&, int) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  const auto status =
      runEvaluationIfRequested(argc, argv, [](const LocalModelChoice&) { return std::make_shared<SilentModel>(); });
  if (!status) {
    std::fprintf(stderr, "usage: %s --eval FOLDER\n", argv[0]);
    return 2;
  }
  return *status;
}
