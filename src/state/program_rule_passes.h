#pragma once
// The rule passes the program hands to every DictationPipeline: each hook
// filled with the function of the module that implements it. Hooks whose
// module is not part of the program yet stay empty and are named by
// `RulePasses::missing()`.
#include <memory>

#include "pipeline/dictation/rule_passes.h"
#include "platform/language/language_recognizer.h"

namespace talvenor {

// One immutable set, shareable by every pipeline and thread. Without a
// recogniser the system's (CLD2) is used.
std::shared_ptr<const RulePasses> programRulePasses(std::shared_ptr<const LanguageRecognizer> recognizer = nullptr);

}  // namespace talvenor
