#pragma once
// Vocabulary boosting for one run: the keyword models loaded and attached to
// the speech engine with the word-pack terms a transcript likely contains.
#include "eval/run_context.h"

namespace talvenor::eval {

// Does nothing unless `TALVENOR_EVAL_BOOST` is "1". A failed load prints why
// and leaves the engine without boosting; the run goes on either way.
void setUpBoosting(const RunContext& run);

}  // namespace talvenor::eval
