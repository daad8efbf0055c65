#pragma once
// The state on the dictation road: a scripted desktop and catalogue, a fake
// inserter, a scripted speech engine, and the real pipeline with the
// program's rule passes and the real language recogniser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/localization.h"
#include "state/road_fakes.h"
#include "state/state_fixture.h"
#include "state/program_rule_passes.h"
#include "platform/frontmost/fake_frontmost.h"
#include "platform/language/cld2_language_recognizer.h"

namespace talvenor::testing {

class RoadFixture : public StateFixture {
 public:
  FakeFrontmost desktop;
  FakeStyles styles;
  FakeInserter inserter{journal, queue};
  std::shared_ptr<ScriptedTranscriber> speech = std::make_shared<ScriptedTranscriber>();
  std::shared_ptr<ScriptedCleaner> cleaner = std::make_shared<ScriptedCleaner>();
  std::vector<DictationRecordRequest> records;
  std::vector<std::string> notes;
  std::thread::id mainThread = std::this_thread::get_id();
  // Rule passes of the test's own in place of the program's.
  std::shared_ptr<const RulePasses> passesOverride;

  RoadFixture() {
    setInterfaceLanguage(AppLanguage::en);
    desktop.front("org.gnome.TextEditor", "Text Editor");
    desktop.focusOn("text", std::nullopt)->textRange = true;
  }

  static const std::shared_ptr<const RulePasses>& passes() {
    static const auto p = programRulePasses(std::make_shared<Cld2LanguageRecognizer>());
    return p;
  }

  void makeRoad(bool withPacks = false) {
    interceptProcessing = false;
    AppState::Environment env = environment();
    if (!withPacks) env.packs = nullptr;
    env.frontmost = &desktop;
    env.styles = &styles;
    env.inserter = &inserter;
    env.passes = passesOverride ? passesOverride : passes();
    state = std::make_unique<AppState>(factory, env);
    factory.speech->speech = speech;
    factory.local->cleaner = cleaner;
    state->setSpeechModel(ModelState::ready());
    state->recordDictation = [this](const DictationRecordRequest& r) -> std::optional<Uuid> {
      records.push_back(r);
      return r.intoNote ? std::nullopt : std::optional<Uuid>(Uuid::random());
    };
    state->addObserver([this](StateField f) {
      if (f == StateField::phase) journal.push_back("phase " + describe(state->phase()));
    });
  }
  void withCleanupModel() { state->setCleanupModel(ModelState::ready()); }

  // Runs the queue and the dictation worker until processing and insertion
  // are over; time moves only as far as they need.
  void settle() {
    for (int i = 0; i < 400; ++i) {
      queue.runReady();
      state->dictationWorker().waitUntilIdle();
      queue.runReady();
      const bool inserting = count("inserter.insert") > count("inserter.done");
      if (!state->phase().isProcessing() && !inserting) return;
      advance(0.01);
    }
    ADD_FAILURE() << "processing did not end";
  }
  // Holds the trigger key, speaks for `seconds` and lets go.
  void dictate(const std::string& heard, double seconds = 1.0, bool command = false) {
    speech->text = heard;
    press(command);
    advance(seconds);
    release(seconds);
    settle();
  }
  std::string inserted(size_t i = 0) const {
    return i < inserter.insertions.size() ? inserter.insertions[i].text.plain : std::string("<nothing inserted>");
  }
};

// The fixture outside a TEST_F, for tables of whole dictations.
struct RoadDriver : RoadFixture {
  void TestBody() override {}
};

}  // namespace talvenor::testing
