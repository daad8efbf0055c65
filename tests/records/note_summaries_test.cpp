// Note summaries with a scripted engine: sections, requests and budgets,
// reply cleaning, the time limit, retries, the messages and the record.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "core/base/errors.h"
#include "core/base/thread_start.h"
#include "core/base/localization.h"
#include "pipeline/checks/language_check.h"
#include "platform/language/fake_language_recognizer.h"
#include "records/fixtures.h"
#include "records/note_summaries.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::utc;

// Behaves like a clean-up engine: answers each request from the script,
// which may also throw or take its time; remembers every request.
class ScriptedEngine final : public CleanupEngine {
 public:
  struct Request {
    std::string system, prefix, user;
    int maxTokens = 0;
  };
  using Script = std::function<std::string(const Request&, int index)>;
  explicit ScriptedEngine(Script script) : script_(std::move(script)) {}

  std::string displayName() const override { return "Scripted"; }
  void load(const std::function<void(double)>& progress) override { progress(1); }
  void warm(const std::vector<PromptMessages>&) noexcept override {}
  std::string generate(const std::string& system, const std::string& prefix, const std::string& user,
                       int maxTokens) override {
    Request r{system, prefix, user, maxTokens};
    int index;
    {
      std::lock_guard lock(mutex_);
      index = static_cast<int>(requests_.size());
      requests_.push_back(r);
    }
    return script_(r, index);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  Script script_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

std::string words(int n, const std::string& stem = "wort") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += stem + std::to_string(i);
  }
  return out;
}

class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setInterfaceLanguage(AppLanguage::en);
    recognizer->answerOtherwise(LanguageHypothesis{"de", 0.9});
  }
  DictationPipeline pipeline(std::shared_ptr<CleanupEngine> engine) {
    auto passes = std::make_shared<RulePasses>();
    auto r = recognizer;
    passes->dominantLanguage = [r](std::string_view text, int minWords, double minConfidence) {
      return LanguageCheck::dominantLanguage(text, minWords, minConfidence, *r);
    };
    return DictationPipeline(std::make_shared<SilentTranscriber>(), std::move(engine),
                             PromptBuilder{"cleanup", "command", "SUMMARY TEMPLATE"}, passes);
  }
  static std::string errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const CleanupError& e) {
      return e.localizedDescription();
    }
    return "no error";
  }

  std::shared_ptr<FakeLanguageRecognizer> recognizer = std::make_shared<FakeLanguageRecognizer>();
};

TEST(SummarySections, PackLinesAndSentencesUpToTheLimit) {
  const std::string l600a = words(600, "a"), l600b = words(600, "b");
  const std::string l300[] = {words(300, "a"), words(300, "b"), words(300, "c"), words(300, "d")};
  const std::string s1 = words(400, "x") + ".", s2 = words(400, "y") + "!", s3 = words(400, "z") + "?";
  const std::string giant = words(1200, "g") + ".";
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> sections;
  } cases[] = {
      {"1000 words are one section", words(1000), {words(1000)}},
      {"one line of 2500 words without a sentence end is one unit",
       words(2500), {words(2500)}},
      {"two lines of 600", l600a + "\n" + l600b, {l600a, l600b}},
      {"four lines of 300", l300[0] + "\n" + l300[1] + "\n" + l300[2] + "\n" + l300[3],
       {l300[0] + "\n" + l300[1] + "\n" + l300[2], l300[3]}},
      {"blank lines dropped", l600a + "\n \t \n\n" + l600b, {l600a, l600b}},
      {"a long line is cut after sentence ends", s1 + " " + s2 + " " + s3 + " tail end",
       {s1 + "\n " + s2, s3 + "\n tail end"}},
      {"a sentence longer than the limit stands alone", giant + " " + words(10, "k"),
       {giant, words(10, "k")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(summarySections(c.text, 1000), c.sections);
  }
}

TEST(CleanSummaryOutput, StripsWhatTheModelAddsAroundTheSummary) {
  struct Case {
    const char* label;
    std::string reply;
    std::string cleaned;
  } cases[] = {
      {"reasoning and labels in order", "<think>hmm\n</think>\n Reply: Summary: **Wort**", "Wort"},
      {"labels only in their order", "Summary: Reply: Wort", "Reply: Wort"},
      {"German label", "Zusammenfassung:\n\nDer Patient erhält 2,5 mg.", "Der Patient erhält 2,5 mg."},
      {"bullets become hyphens", "• eins\n* zwei\n– drei\n  • vier", "- eins\n- zwei\n- drei\n- vier"},
      {"a hyphen after spaces stays", "Punkte:\n  - schon gut", "Punkte:\n  - schon gut"},
      {"heading marks go", "## Befund\nText", "Befund\nText"},
      {"trailing blanks and blank-line runs", "eins  \n\n\n\nzwei\t", "eins\n\nzwei"},
      {"note tags", "<note>Kurz</note>", "Kurz"},
      {"only tags", "<note></note>", ""},
      {"case matters for labels", "summary: klein", "summary: klein"},
      {"only the first think end", "a</think>b</think>c", "b</think>c"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanSummaryOutput(c.reply), c.cleaned) << c.label;
}

TEST_F(SummaryTest, ShortNotesAreOneRequestWithTheLanguageLineAndBudget) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<LanguageHypothesis> language;
    std::string prefix;
    int maxTokens;
  } cases[] = {
      {"three words: no language line", "drei kurze Worte", LanguageHypothesis{"de", 0.99}, "<note>", 161},
      {"400 German words", words(400), LanguageHypothesis{"de", 0.9},
       "Language of the transcript: German. Write the output in German, do not translate.\n<note>", 360},
      {"1000 words", words(1000), LanguageHypothesis{"en", 0.6},
       "Language of the transcript: English. Write the output in English, do not translate.\n<note>", 660},
      {"unsure recogniser", words(50), LanguageHypothesis{"fr", 0.59}, "<note>", 185},
      {"language without an English name", words(8), LanguageHypothesis{"xx", 0.9},
       "Language of the transcript: xx. Write the output in xx, do not translate.\n<note>", 164},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    recognizer->answerOtherwise(c.language);
    auto engine = std::make_shared<ScriptedEngine>([](const auto&, int) { return "Reply: **Kurz**"; });
    EXPECT_EQ(summarizeNote(pipeline(engine), "\n  " + c.text + "  \n"), "Kurz");
    auto requests = engine->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].system, "SUMMARY TEMPLATE");
    EXPECT_EQ(requests[0].prefix, c.prefix);
    EXPECT_EQ(requests[0].user, c.text + "</note>\nReply:");
    EXPECT_EQ(requests[0].maxTokens, c.maxTokens);
  }
}

TEST_F(SummaryTest, LongNotesAreSummarisedBySectionsAndThenOnceMore) {
  const std::string note = words(600, "a") + "\n" + words(600, "b");
  auto engine = std::make_shared<ScriptedEngine>([](const ScriptedEngine::Request& r, int index) -> std::string {
    if (index < 2) return "- " + words(600, r.user.substr(0, 1));
    return "Alles zusammen.";
  });
  EXPECT_EQ(summarizeNote(pipeline(engine), note), "Alles zusammen.");
  auto requests = engine->requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string line = "Language of the transcript: German. Write the output in German, do not translate.\n";
  const std::string hint = "This is one section of a longer note; summarize this section only.\n";
  EXPECT_EQ(requests[0].prefix, line + hint + "<note>");
  EXPECT_EQ(requests[0].user, words(600, "a") + "</note>\nReply:");
  EXPECT_EQ(requests[0].maxTokens, 460);
  EXPECT_EQ(requests[1].user, words(600, "b") + "</note>\nReply:");
  EXPECT_EQ(requests[2].prefix, line + "<note>");
  EXPECT_EQ(requests[2].user, "- " + words(600, "a") + "\n\n- " + words(600, "b") + "</note>\nReply:");
  EXPECT_EQ(requests[2].maxTokens, 700) << "1202 words of section summaries hit the ceiling";
}

TEST_F(SummaryTest, FailuresInsideOneSummary) {
  // Without an engine, even an empty note fails.
  DictationPipeline none(std::make_shared<SilentTranscriber>(), nullptr, PromptBuilder{});
  EXPECT_EQ(errorOf([&] { summarizeNote(none, ""); }), "The language model is not loaded yet.");

  auto engine = std::make_shared<ScriptedEngine>([](const auto&, int) { return "<note></note>"; });
  EXPECT_EQ(summarizeNote(pipeline(engine), " \n\t\n "), "") << "nothing to summarise";
  EXPECT_TRUE(engine->requests().empty());

  const std::string twoSections = words(600, "a") + "\n" + words(600, "b");
  EXPECT_EQ(errorOf([&] { summarizeNote(pipeline(engine), twoSections); }),
            "The summary came back empty. Try again.");
  EXPECT_EQ(engine->requests().size(), 1u) << "the other sections are not asked for";

  auto failing = std::make_shared<ScriptedEngine>([](const auto&, int) -> std::string {
    throw std::runtime_error("decode failed");
  });
  EXPECT_THROW(summarizeNote(pipeline(failing), "ein Text"), std::runtime_error) << "engine errors pass through";

  CancellationSource cancel;
  cancel.cancel();
  auto unused = std::make_shared<ScriptedEngine>([](const auto&, int) { return "x"; });
  EXPECT_THROW(summarizeNote(pipeline(unused), twoSections, cancel.token()), SummaryCancelled);
  EXPECT_TRUE(unused->requests().empty());
}

TEST(SummaryErrorMessage, MapsTheErrorKinds) {
  setInterfaceLanguage(AppLanguage::en);
  const std::string longDetail = "Engine.failure(\"" + std::string(200, 'q') + "\")";
  struct Case {
    std::string description;
    std::string message;
  } cases[] = {
      {"GenerationError.exceededContextWindowSize(…)", "This note is too long for the AI cleanup model. Summarize a shorter part."},
      {"x contextSizeExceeded", "This note is too long for the AI cleanup model. Summarize a shorter part."},
      // What the local model says when the note does not fit.
      {"CleanupError.unavailable(\"The text is too long for the language model.\")",
       "This note is too long for the AI cleanup model. Summarize a shorter part."},
      {"GenerationError.guardrailViolation", "The AI cleanup model declined to summarize this note."},
      {"refusal", "The AI cleanup model declined to summarize this note."},
      {"rateLimited", "The AI cleanup model is busy right now. Try again in a moment."},
      {"concurrentRequests", "The AI cleanup model is busy right now. Try again in a moment."},
      {"unsupportedLanguageOrLocale", "The AI cleanup model does not support the language of this note."},
      {"CleanupError.unavailable(\"timeout after 45 s\")", "The AI cleanup model took too long. Try again."},
      {"assetsUnavailable", "The AI cleanup model is still getting ready on this computer. Try again later."},
      {"guardrailViolation and timeout", "The AI cleanup model declined to summarize this note."},
      {"Timeout", "The summary did not work. Try again. (Timeout)"},
      {longDetail, "The summary did not work. Try again. (" + longDetail.substr(0, 120) + ")"},
      {std::string(119, 'a') + "ää", "The summary did not work. Try again. (" + std::string(119, 'a') + "ä)"},
  };
  for (const auto& c : cases) EXPECT_EQ(summaryErrorMessage(c.description), c.message) << c.description;
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(summaryErrorMessage("timeout"),
            "Das Modell der KI-Bereinigung hat zu lange gebraucht. Versuchen Sie es noch einmal.");
  // The local model's own message arrives in the interface language.
  EXPECT_EQ(summaryErrorMessage("CleanupError.unavailable(\"" + localized("The text is too long for the language model.") +
                                "\")"),
            "Diese Notiz ist zu lang für das Modell der KI-Bereinigung. Fassen Sie einen kürzeren Teil zusammen.");
  setInterfaceLanguage(AppLanguage::en);
}

class SummaryRunTest : public SummaryTest {
 protected:
  SummaryRunTest() : settings(dir / "settings.json"), clock(utc(2026, 3, 15, 10, 30, 5)) {
    options.defaults = &settings;
    options.clock = &clock;
    options.attemptLimitSeconds = 5;
    options.retryPauseSeconds = 0.01;
  }
  // A late answer's work may still use this test's engine and settings.
  void TearDown() override { EXPECT_TRUE(waitForDetachedWork(std::chrono::minutes(5))) << "late work still runs"; }
  std::optional<std::string> record() { return settings.readString("summaryLastError").present()
                                                    ? std::optional(settings.readString("summaryLastError").value)
                                                    : std::nullopt; }

  testing::TempDir dir;
  SettingsFile settings;
  ManualWallClock clock;
  SummaryRunOptions options;
};

TEST_F(SummaryRunTest, AModelServiceThatIsNotReadyIsTriedThreeTimes) {
  auto engine = std::make_shared<ScriptedEngine>([](const auto&, int) -> std::string {
    throw CleanupError::unavailable("ModelManagerError 1013: the model service " + std::string(150, '.'));
  });
  testing::LogCapture log;
  std::string message = errorOf([&] { summarizeNoteWith(pipeline(engine), "Notiz", options); });
  EXPECT_EQ(engine->requests().size(), 3u);
  const std::string d = "CleanupError.unavailable(\"ModelManagerError 1013: the model service " +
                        std::string(150, '.') + "\")";
  EXPECT_EQ(log.messages(LogLevel::notice),
            (std::vector<std::string>{"note summary: model service not ready, try 2",
                                      "note summary: model service not ready, try 3"}));
  EXPECT_EQ(log.messages(LogLevel::error), (std::vector<std::string>{"note summary: " + d}));
  EXPECT_EQ(record(), "2026-03-15T10:30:05Z " + d);
  EXPECT_EQ(message, "The summary did not work. Try again. (" + d.substr(0, 120) + ")");
}

TEST_F(SummaryRunTest, ARetryThatWorksLeavesNoErrorBehind) {
  auto engine = std::make_shared<ScriptedEngine>([](const auto&, int index) -> std::string {
    if (index == 0) throw CleanupError::unavailable("SensitiveContentAnalysis not ready");
    return "Fertig.";
  });
  testing::LogCapture log;
  EXPECT_EQ(summarizeNoteWith(pipeline(engine), "Notiz", options), "Fertig.");
  EXPECT_EQ(log.messages(LogLevel::notice).size(), 1u);
  EXPECT_TRUE(log.messages(LogLevel::error).empty());
  EXPECT_FALSE(record());
}

TEST_F(SummaryRunTest, AnAttemptOverTheTimeLimitEndsAndItsLateAnswerIsDropped) {
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto released = std::make_shared<bool>(false);
  auto engine = std::make_shared<ScriptedEngine>([gate, released](const auto&, int) {
    std::unique_lock lock(gate->first);
    gate->second.wait(lock, [&] { return *released; });
    return std::string("too late");
  });
  options.attemptLimitSeconds = 0.2;
  testing::LogCapture log;
  std::string message = errorOf([&] { summarizeNoteWith(pipeline(engine), "Notiz", options); });
  {
    std::lock_guard lock(gate->first);
    *released = true;
  }
  gate->second.notify_all();
  EXPECT_EQ(message, "The AI cleanup model took too long. Try again.");
  EXPECT_EQ(engine->requests().size(), 1u) << "a time-out is not retried";
  EXPECT_EQ(log.messages(LogLevel::error),
            (std::vector<std::string>{"note summary: CleanupError.unavailable(\"timeout after 0.2 s\")"}));
  EXPECT_EQ(record(), "2026-03-15T10:30:05Z CleanupError.unavailable(\"timeout after 0.2 s\")");
}

// An engine that writes until it is told to stop, as the local engine does
// with a background request.
class StoppableEngine final : public CleanupEngine {
 public:
  std::string displayName() const override { return "Stoppable"; }
  void load(const std::function<void(double)>& progress) override { progress(1); }
  std::string generate(const std::string&, const std::string&, const std::string&, int) override {
    ADD_FAILURE() << "a summary is asked in the background";
    return {};
  }
  std::string generateInBackground(const std::string&, const std::string&, const std::string&, int,
                                    const CancellationToken& cancel) override {
    while (!cancel.isCancelled()) cancel.sleepFor(std::chrono::seconds(60));
    stopped.set_value();
    throw GenerationCancelled();
  }
  std::promise<void> stopped;
};

TEST_F(SummaryRunTest, TheTimeLimitStopsTheModelNotOnlyTheWaitForIt) {
  auto engine = std::make_shared<StoppableEngine>();
  auto stopped = engine->stopped.get_future();
  options.attemptLimitSeconds = 0.2;
  testing::LogCapture log;
  EXPECT_EQ(errorOf([&] { summarizeNoteWith(pipeline(engine), "Notiz", options); }),
            "The AI cleanup model took too long. Try again.");
  // The request is cancelled: the engine is free for the next dictation.
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(120)), std::future_status::ready);
}

TEST_F(SummaryRunTest, TheNoteNeverReachesTheLogOrTheRecord) {
  const std::string note = "Patientin Erika Mustermann, geb. 12.08.1961, Metformin 1000 mg zweimal täglich";
  auto engine = std::make_shared<ScriptedEngine>([](const ScriptedEngine::Request& r, int) -> std::string {
    throw std::runtime_error("failed to tokenize prompt: " + r.user);
  });
  testing::LogCapture log;
  std::string message = errorOf([&] { summarizeNoteWith(pipeline(engine), note, options); });
  ASSERT_EQ(log.messages(LogLevel::error).size(), 1u);
  for (const std::string& kept : {log.messages(LogLevel::error)[0], *record()}) {
    EXPECT_EQ(kept.find("Mustermann"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("Metformin"), std::string::npos) << kept;
    EXPECT_NE(kept.find("runtime_error(\"failed to tokenize prompt: <private>"), std::string::npos) << kept;
  }
  EXPECT_EQ(message.rfind("The summary did not work. Try again. (", 0), 0u);
}

TEST_F(SummaryRunTest, CancellingDuringThePauseStopsWithoutARecord) {
  auto engine = std::make_shared<ScriptedEngine>([](const auto&, int) -> std::string {
    throw CleanupError::unavailable("ModelManager");
  });
  CancellationSource cancel;
  cancel.cancel();
  testing::LogCapture log;
  options.retryPauseSeconds = 30;
  EXPECT_THROW(summarizeNoteWith(pipeline(engine), "Notiz", options, cancel.token()), SummaryCancelled);
  EXPECT_EQ(engine->requests().size(), 1u);
  EXPECT_TRUE(log.messages(LogLevel::error).empty());
  EXPECT_FALSE(record());
}

TEST_F(SummaryRunTest, TheSystemModelIsUnavailableHereWithoutLogOrRecord) {
  testing::LogCapture log;
  EXPECT_EQ(systemModelUnavailableMessage(), "Apple Intelligence requires macOS 26 or later.");
  EXPECT_EQ(errorOf([&] { summarizeNoteWithSystemModel("Notiz", options); }),
            "Apple Intelligence requires macOS 26 or later.");
  EXPECT_TRUE(log.messages().empty());
  EXPECT_FALSE(record());
}

TEST(SummaryPipeline, CarriesTheProgramsSummaryTemplate) {
  auto p = summaryPipeline(nullptr);
  EXPECT_NE(p.prompts().summaryTemplate.find("<note>"), std::string::npos);
  EXPECT_FALSE(p.cleaner());
  EXPECT_TRUE(p.passes().dominantLanguage);
}

}  // namespace
}  // namespace talvenor
