#include "eval/boost_setup.h"

#include "eval/eval_errors.h"
#include "eval/eval_settings.h"

namespace talvenor::eval {

void setUpBoosting(const RunContext& run) {
  const Environment& env = *run.env;
  if (!env.isOn("TALVENOR_EVAL_BOOST")) return;
  EvalPlatform& platform = *run.services->platform;
  const CtcVariant variant = ctcVariant(env.value("TALVENOR_EVAL_BOOST_MODEL"));
  const std::string host = env.value("TALVENOR_EVAL_BOOST_HOST").value_or(platform.modelServerAddress());
  const MonoTime start = platform.clock().now();
  std::shared_ptr<const CtcModels> models;
  try {
    models = platform.loadCtcModels(variant, host);
  } catch (...) {
    run.out->print("CTC-Modell nicht geladen: " + errorText(std::current_exception()));
    return;
  }
  run.out->print("CTC-Modell " + ctcVariantName(variant) + " geladen in " +
                 std::to_string(wholeMilliseconds(start, platform.clock().now())) + " ms");
  const float similarity = minimumSimilarity(env.value("TALVENOR_EVAL_BOOST_SIM"));
  run.out->print("Mindestähnlichkeit: " + shortestFloatText(similarity));

  // The terms come from the lexicon as it is now; its copy never changes.
  BoostAttachment attachment;
  attachment.models = std::move(models);
  attachment.minSimilarity = similarity;
  attachment.terms = [lexicon = run.packsLexicon, likely = run.services->packs.likelyTerms](const std::string& text) {
    if (!lexicon || !likely) return std::vector<std::string>{};
    return likely(*lexicon, text, 50);
  };
  run.speech->attachBoosting(std::move(attachment));
}

}  // namespace talvenor::eval
