// The system-model engine on Linux: unavailable for loading and for requests,
// with the same sentence in the interface language.
#include "cleanup/system_model_engine.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/base/localization.h"

namespace talvenor {
namespace {

std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CleanupError& e) {
    EXPECT_EQ(e.kind(), CleanupError::Kind::unavailable);
    return e.localizedDescription();
  }
  ADD_FAILURE() << "no CleanupError";
  return {};
}

TEST(SystemModelEngine, LoadAndRequestsFailWithTheSameSentence) {
  const struct {
    AppLanguage language;
    const char* sentence;
  } cases[] = {
      {AppLanguage::en, "Apple Intelligence requires macOS 26 or later."},
      {AppLanguage::de, "Apple Intelligence erfordert macOS 26 oder neuer."},
  };
  for (const auto& c : cases) {
    setInterfaceLanguage(c.language);
    for (bool permissive : {false, true}) {
      FoundationModelsCleanupEngine engine("Apple Intelligence", permissive);
      EXPECT_EQ(engine.permissive(), permissive);
      int progressCalls = 0;
      EXPECT_EQ(failureOf([&] { engine.load([&](double) { ++progressCalls; }); }), c.sentence);
      EXPECT_EQ(progressCalls, 0);
      EXPECT_EQ(failureOf([&] { engine.generate("system", "prefix", "user", 64); }), c.sentence);
      // The interface's warm does nothing and returns at once.
      engine.warm({});
      engine.warm({PromptMessages{"s", "p", "u"}});
      EXPECT_EQ(failureOf([&] { engine.generate("", "", "", 1); }), c.sentence);
    }
  }
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(FoundationModelsCleanupEngine().displayName(), "Apple Intelligence");
}

}  // namespace
}  // namespace talvenor
