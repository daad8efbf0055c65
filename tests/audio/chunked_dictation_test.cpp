#include "audio/chunked_dictation.h"
#include "core/base/thread_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "pipeline/headings/section_headings.h"
#include "state/program_rule_passes.h"
#include "platform/language/cld2_language_recognizer.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

constexpr double kRate = 16000;

// Hears a script of words at fixed times of the recording. Every sample holds
// its own index in the recording, so the engine knows where a window starts.
class ScriptedEngine final : public TranscriptionEngine {
 public:
  std::vector<TimedWord> script;  // times from the start of the recording
  bool timedFails = false;
  bool plainFails = false;
  bool returnsNoList = false;
  std::optional<double> gateLevel;
  double mutedSeconds = 0;
  std::vector<std::optional<double>> levelsHandedIn;
  int timedCalls = 0;
  std::vector<double> windowsFrom;  // where each timed call's samples began, seconds
  int failNext = 0;                 // the next timed calls throw
  int noListNext = 0;               // the next timed calls return no list
  // When set, the next timed call waits until released.
  bool holdNext = false;
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool released = false;

  std::string displayName() const override { return "Scripted"; }

  std::vector<TimedWord> heard(const std::vector<float>& samples) const {
    std::vector<TimedWord> out;
    if (samples.empty()) return out;
    const double from = samples.front() / kRate;
    const double to = (samples.back() + 1) / kRate;
    for (const auto& w : script) {
      const double mid = (w.start + w.end) / 2;
      if (mid >= from && mid < to) out.push_back({w.text, w.start - from, w.end - from});
    }
    return out;
  }
  std::string transcribe(const std::vector<float>& samples, RecognitionLanguage, bool) override {
    if (plainFails) throw std::runtime_error("decoder gone");
    std::string text;
    for (const auto& w : heard(samples)) text += (text.empty() ? "" : " ") + w.text;
    return "  " + text + "\n";
  }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>& samples,
                                                        RecognitionLanguage) override {
    ++timedCalls;
    if (holdNext) {
      holdNext = false;
      std::unique_lock lock(m);
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    }
    windowsFrom.push_back(samples.empty() ? 0.0 : samples.front() / kRate);
    if (failNext > 0) {
      --failNext;
      throw std::runtime_error("no times this once");
    }
    if (noListNext > 0) {
      --noListNext;
      return std::nullopt;
    }
    if (timedFails) throw std::runtime_error("no times today");
    if (returnsNoList) return std::nullopt;
    return heard(samples);
  }
  GatedTranscript transcribeGated(const std::vector<float>& samples, RecognitionLanguage language,
                                  std::optional<double> level) override {
    levelsHandedIn.push_back(level);
    return {transcribeTimed(samples, language), gateLevel, mutedSeconds};
  }
  bool detectSpeech(const std::vector<float>& samples) noexcept override { return !heard(samples).empty(); }
};

std::vector<float> recording(double seconds) {
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i);
  return s;
}

// Sentences of `words` words, 0.4 s a word with 0.1 s gaps and 0.6 s between sentences.
std::vector<TimedWord> sentences(const std::vector<std::string>& texts) {
  std::vector<TimedWord> out;
  double t = 0.2;
  for (const auto& sentence : texts) {
    std::size_t pos = 0;
    while (pos < sentence.size()) {
      const std::size_t space = sentence.find(' ', pos);
      const std::string word = sentence.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
      out.push_back({word, t, t + 0.4});
      t += 0.5;
      if (space == std::string::npos) break;
      pos = space + 1;
    }
    t += 0.5;
  }
  return out;
}

class ChunkedDictationTest : public ::testing::Test {
 protected:
  // A section still at work uses the rule patterns, which the end of the
  // process takes down.
  void TearDown() override { EXPECT_TRUE(waitForDetachedWork(std::chrono::minutes(5))) << "a section still runs"; }
  std::unique_ptr<ChunkedDictation> make() {
    DictationPipeline pipeline(engine, nullptr, PromptBuilder{},
                               passes ? passes : programRulePasses(std::make_shared<Cld2LanguageRecognizer>()));
    return std::make_unique<ChunkedDictation>(std::move(pipeline), options);
  }
  // Feeds the recording second by second, as the chunking poll does from 8 s.
  static void speak(ChunkedDictation& chunked, double seconds) {
    for (double t = 8; t <= seconds; t += 1) chunked.feed(recording(t));
  }
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  PipelineOptions options;
  std::shared_ptr<const RulePasses> passes;  // the program's when not set
  testing::LogCapture log;
};

const std::vector<std::string> kLetter = {
    "Sehr geehrte Frau Becker, vielen Dank für Ihre Nachricht vom Montag.",
    "Wir haben die Unterlagen geprüft und sind mit dem Angebot einverstanden.",
    "Die Lieferung kann ab der nächsten Woche erfolgen, wenn Sie das wünschen.",
    "Bitte bestätigen Sie uns den Termin bis Freitag.",
    "Für Rückfragen stehen wir Ihnen gerne zur Verfügung.",
    "Mit freundlichen Grüßen Thomas Weber",
};

TEST_F(ChunkedDictationTest, CutsSectionsWhileSpokenAndJoinsThemWhole) {
  engine->script = sentences(kLetter);
  const double length = engine->script.back().end + 1.0;
  auto chunked = make();
  speak(*chunked, length);
  EXPECT_GE(chunked->sectionTexts().size(), 2u);
  EXPECT_GT(chunked->consumed(), 0);
  const auto result = chunked->finish(recording(length));

  std::string spoken;
  for (const auto& s : kLetter) spoken += (spoken.empty() ? "" : " ") + s;
  EXPECT_EQ(result.rawText, spoken);
  EXPECT_EQ(result.finalText, spoken);
  EXPECT_EQ(result.languageCode, std::optional<std::string>("de"));
  // Every word went to exactly one section.
  std::string sections;
  for (const auto& s : chunked->sectionTexts()) sections += (sections.empty() ? "" : " ") + s;
  EXPECT_EQ(sections, spoken);
  const std::string sectionsLine =
      "chunked dictation sections=" + std::to_string(chunked->sectionTexts().size()) + " wait after last section=";
  const auto messages = log.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
    return m.rfind(sectionsLine, 0) == 0 && m.size() > sectionsLine.size() + 2 && m.substr(m.size() - 2) == "ms";
  }));
  EXPECT_TRUE(log.contains("chunked dictation checks=" + std::to_string(chunked->checks()) +
                           " without cut=" + std::to_string(chunked->checksWithoutCut())));
}

TEST_F(ChunkedDictationTest, ADiscardedDictationTakesNoFurtherSamples) {
  engine->script = sentences(kLetter);
  const double length = engine->script.back().end + 1.0;
  auto chunked = make();
  speak(*chunked, 16);
  const auto consumed = chunked->consumed();
  const auto sections = chunked->sectionTexts().size();
  ASSERT_GT(consumed, 0);
  chunked->close();
  EXPECT_TRUE(chunked->isClosed());
  for (double t = 17; t <= length; t += 1) chunked->feed(recording(t));
  EXPECT_EQ(chunked->consumed(), consumed);
  EXPECT_EQ(chunked->sectionTexts().size(), sections);
}

TEST_F(ChunkedDictationTest, AShortRecordingIsRecognisedWholeAtTheEnd) {
  engine->script = sentences({"Kurz und gut.", "Das war es schon."});
  auto chunked = make();
  speak(*chunked, 9.5);
  EXPECT_EQ(chunked->checks(), 0);
  EXPECT_EQ(engine->timedCalls, 0);
  const auto result = chunked->finish(recording(9.5));
  EXPECT_EQ(result.finalText, "Kurz und gut. Das war es schon.");
  EXPECT_EQ(chunked->sectionTexts().size(), 1u);
  // The whole recording, from its first sample.
  EXPECT_EQ(engine->windowsFrom, std::vector<double>{0.0});
}

TEST_F(ChunkedDictationTest, AttemptsNeedTenSecondsUnconsumedAndOneMoreEachTime) {
  engine->script = sentences({"eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf dreizehn vierzehn"
                              " fünfzehn sechzehn siebzehn achtzehn neunzehn zwanzig einundzwanzig zweiundzwanzig"
                              " dreiundzwanzig vierundzwanzig fünfundzwanzig sechsundzwanzig"});
  auto chunked = make();
  chunked->feed(recording(9.99));
  EXPECT_EQ(chunked->checks(), 0);
  chunked->feed(recording(10.0));
  EXPECT_EQ(chunked->checks(), 1);
  EXPECT_EQ(chunked->checksWithoutCut(), 1);  // no sentence end in sight
  chunked->feed(recording(10.9));
  EXPECT_EQ(chunked->checks(), 1);
  chunked->feed(recording(11.0));
  EXPECT_EQ(chunked->checks(), 2);
  // A failed recognition raises the bar but is not counted.
  engine->timedFails = true;
  chunked->feed(recording(12.0));
  EXPECT_EQ(chunked->checks(), 2);
  engine->timedFails = false;
  engine->returnsNoList = true;
  chunked->feed(recording(13.0));
  EXPECT_EQ(chunked->checks(), 2);
  engine->returnsNoList = false;
  chunked->feed(recording(13.5));
  EXPECT_EQ(chunked->checks(), 2);
  chunked->feed(recording(14.0));
  EXPECT_EQ(chunked->checks(), 3);
  EXPECT_EQ(chunked->consumed(), 0);
}

// No cut is taken before a list item or a correction, but the words after
// the last cut are heard afresh and may then begin with one: the rest is
// cleaned up together with the section before it.
TEST_F(ChunkedDictationTest, ARestThatCorrectsThePreviousSectionJoinsIt) {
  engine->script = sentences({"Wir brauchen für das Wochenende noch einige Dinge aus dem Supermarkt am Markt.",
                              "Erstens die Milch für den Kaffee am Morgen und den Kuchen.",
                              "Zweitens das frische Brot vom Bäcker an der Ecke gegenüber.",
                              "Das Treffen mit allen Kollegen aus dem Vertrieb ist am Montag um zehn Uhr im "
                              "großen Saal.",
                              "Am Dienstag geht es weiter."});
  const double length = engine->script.back().end + 2.5;
  auto chunked = make();
  bool corrected = false;
  for (double t = 8; t <= length; t += 1) {
    chunked->feed(recording(t));
    const auto sections = chunked->sectionTexts();
    if (corrected || sections.empty() || sections.back().size() < 5 ||
        sections.back().substr(sections.back().size() - 5) != "Saal.") {
      continue;
    }
    // Heard again after the cut, the rest turns out to open with a correction.
    for (auto& w : engine->script) {
      if (w.text == "Am") w.text = "Nein, am";
    }
    corrected = true;
  }
  ASSERT_TRUE(corrected);
  const auto before = chunked->sectionTexts();
  ASSERT_FALSE(before.empty());
  for (const auto& section : before) {
    EXPECT_NE(section.rfind("Zweitens", 0), 0u) << section;  // a list item never opens a section
  }
  ASSERT_EQ(before.back().substr(before.back().size() - 5), "Saal.") << before.back();
  const auto result = chunked->finish(recording(length));
  const auto after = chunked->sectionTexts();
  ASSERT_EQ(after.size(), before.size());  // merged, not appended
  EXPECT_EQ(after.back(), before.back() + " Nein, am Dienstag geht es weiter.");
  EXPECT_NE(result.finalText.find("Saal. Nein, am Dienstag"), std::string::npos) << result.finalText;
}

TEST_F(ChunkedDictationTest, TheSubjectOpensTheTextAndIsNeverLost) {
  options.emailLayout = true;
  engine->script = sentences({"Betreff Lieferung im Mai.",
                              "Hallo Frau Becker, wir haben die Unterlagen geprüft und sind einverstanden damit.",
                              "Die Lieferung kann ab der nächsten Woche erfolgen, wenn Sie das wünschen.",
                              "Viele Grüße Thomas"});
  const double length = engine->script.back().end + 1.0;
  auto chunked = make();
  speak(*chunked, length);
  const auto result = chunked->finish(recording(length));
  EXPECT_EQ(chunked->subject(), std::optional<std::string>("Lieferung im Mai"));
  EXPECT_EQ(result.finalText.rfind("Lieferung im Mai\n\n", 0), 0u) << result.finalText;

  // The same with spoken headings, where sections carry documents.
  options.byLanguage = languageSetups({}, {"medical"}, {}, SectionHeadings::loadTable(), EnglishVariant::us);
  engine->script = sentences({"Betreff Arztbrief Müller.",
                              "Diagnosen Doppelpunkt Pneumonie rechts mit Fieber seit drei Tagen und Husten.",
                              "Procedere Doppelpunkt Antibiose für sieben Tage und Kontrolle beim Hausarzt."});
  const double second = engine->script.back().end + 1.0;
  auto withHeadings = make();
  speak(*withHeadings, second);
  const auto doc = withHeadings->finish(recording(second));
  ASSERT_TRUE(doc.document) << doc.finalText;
  EXPECT_EQ(doc.document->blocks.front(), FormattedText::Block::paragraph("Arztbrief Müller"));
  EXPECT_EQ(doc.finalText.rfind("Arztbrief Müller\n\n", 0), 0u) << doc.finalText;
  EXPECT_NE(doc.finalText.find("Diagnosen:"), std::string::npos) << doc.finalText;
}

TEST_F(ChunkedDictationTest, TheRestFallsBackToPlainRecognitionAndIsLeftOutWhenThatFails) {
  engine->script = sentences({"Nur ein kurzer Satz."});
  engine->timedFails = true;
  auto chunked = make();
  auto result = chunked->finish(recording(4));
  EXPECT_EQ(result.finalText, "Nur ein kurzer Satz.");
  EXPECT_TRUE(log.contains("chunked dictation rest recognition with times failed: no times today"));
  EXPECT_TRUE(log.contains("chunked dictation rest recognized without times"));

  engine->plainFails = true;
  log.clear();
  auto failing = make();
  result = failing->finish(recording(4));
  EXPECT_EQ(result.finalText, "");
  EXPECT_TRUE(log.contains("chunked dictation rest recognition failed: decoder gone"));

  // Under a quarter second after the last cut nothing is recognised.
  engine->timedFails = engine->plainFails = false;
  auto tiny = make();
  const int before = engine->timedCalls;
  tiny->finish(std::vector<float>(3999, 0.0f));
  EXPECT_EQ(engine->timedCalls, before);
}

// A section whose clean-up throws keeps its words; the joined result carries
// no section's failure text (it quotes the words here), and the log names
// the failure once per section and none of the words.
TEST_F(ChunkedDictationTest, ASectionWhoseCleanUpThrowsKeepsItsWordsAndTheJoinedResultNoFailureText) {
  auto failing = std::make_shared<RulePasses>(*programRulePasses(std::make_shared<Cld2LanguageRecognizer>()));
  failing->applySpokenQuotes = [](std::string_view text) -> std::string {
    throw std::runtime_error("no quotes in " + std::string(text));
  };
  passes = failing;
  engine->script = sentences(kLetter);
  const double length = engine->script.back().end + 1.0;
  auto chunked = make();
  speak(*chunked, length);
  const auto result = chunked->finish(recording(length));

  std::string spoken;
  for (const auto& s : kLetter) spoken += (spoken.empty() ? "" : " ") + s;
  EXPECT_EQ(result.rawText, spoken);
  EXPECT_EQ(result.finalText, spoken);
  EXPECT_EQ(result.llmFailure, std::nullopt) << *result.llmFailure;
  const auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "dictation part: ended by an exception (std::runtime_error)"),
            static_cast<long>(chunked->sectionTexts().size()));
  for (const auto& m : messages) EXPECT_EQ(m.find("Becker"), std::string::npos) << m;
}

TEST_F(ChunkedDictationTest, AFeedWaitingWhenTheStopComesTakesNoCut) {
  engine->script = sentences(kLetter);
  auto chunked = make();
  engine->holdNext = true;
  std::thread feeder([&] { chunked->feed(recording(16)); });
  {
    std::unique_lock lock(engine->m);
    engine->cv.wait(lock, [&] { return engine->held; });
  }
  std::thread finisher([&] { chunked->finish(recording(16)); });
  // Once finish has closed the object, the feed's recognition returns.
  while (!chunked->isClosed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(engine->m);
    engine->released = true;
  }
  engine->cv.notify_all();
  feeder.join();
  finisher.join();
  EXPECT_EQ(chunked->checks(), 1);
  EXPECT_EQ(chunked->consumed(), 0);
}

TEST_F(ChunkedDictationTest, TheGateLevelIsHandedOnAndSummarised) {
  options.ignoreBackgroundVoices = true;
  engine->script = sentences(kLetter);
  engine->gateLevel = -20.4;
  engine->mutedSeconds = 0.5;
  const double length = engine->script.back().end + 1.0;
  auto chunked = make();
  speak(*chunked, length);
  chunked->finish(recording(length));
  ASSERT_GE(engine->levelsHandedIn.size(), 2u);
  EXPECT_FALSE(engine->levelsHandedIn.front());
  EXPECT_EQ(engine->levelsHandedIn.back(), std::optional<double>(-20.4));
  EXPECT_TRUE(log.contains("voice gate: muted in " + std::to_string(chunked->checksMuted()) + " checks level=-20dB"));
}

std::string joined(const std::vector<TimedWord>& words, double before = 1e9) {
  std::string out;
  for (const auto& w : words) {
    if ((w.start + w.end) / 2 < before) out += (out.empty() ? "" : " ") + w.text;
  }
  return out;
}

// A first sentence ending at 8.3 s, which an attempt at 10.5 s cuts off,
// then `rest` moved so that its times count from the cut as they would from
// the start of a recording. Answers the cut in seconds.
double afterACut(std::vector<TimedWord>& script, std::vector<TimedWord> rest) {
  static const char* const kCount[] = {"Eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht",
                                       "neun", "zehn", "elf", "zwölf", "dreizehn", "vierzehn", "fünfzehn",
                                       "sechzehn."};
  script.clear();
  for (int i = 0; i < 16; ++i) script.push_back({kCount[i], 0.3 + 0.5 * i, 0.7 + 0.5 * i});
  script.back().end = 8.3;
  // The cut lies halfway between the sentence's end and the next word.
  const double cut = 8.3 + rest.front().start;
  for (auto& w : rest) {
    w.start += cut;
    w.end += cut;
    script.push_back(w);
  }
  return cut;
}

void cutFirst(ChunkedDictation& chunked, double cut) {
  chunked.feed(recording(10.5));
  ASSERT_NEAR(static_cast<double>(chunked.consumed()), cut * kRate, 2.0);
}

// Eight words, a pause of 0.6 s (4.1 to 4.7 s after the cut) and a long
// second sentence with only 0.1 s between words: heard 8 s after the cut,
// the one seam that leaves 1.5 s after it is at 4.4 s, and recognition
// resumes 3 s before it.
const std::vector<std::string> kTwoSentences = {
    "Der Befund wurde heute mit dem Patienten besprochen.",
    "Wir geben zweimal täglich fünfhundert Milligramm Metformin zum Essen und sehen ihn in vier Wochen wieder"};

TEST_F(ChunkedDictationTest, TheRestIsRecognisedOnlyFromASeamInTheWordsHeardAhead) {
  const double cut = afterACut(engine->script, sentences(kTwoSentences));
  const double length = engine->script.back().end + 0.5;
  auto chunked = make();
  cutFirst(*chunked, cut);
  chunked->feed(recording(cut + 8));
  ASSERT_EQ(engine->timedCalls, 2);  // the attempt that cut, then the words heard ahead
  engine->windowsFrom.clear();
  const auto result = chunked->finish(recording(length));
  // One recognition, 1.4 s after the cut: the word at 1.2 to 1.6 s straddles
  // its start and the words up to the seam are heard again; none may come twice.
  ASSERT_EQ(engine->windowsFrom.size(), 1u);
  EXPECT_NEAR(engine->windowsFrom[0], cut + 1.4, 1e-3);
  EXPECT_EQ(result.rawText, joined(engine->script));
  EXPECT_EQ(chunked->sectionTexts().size(), 2u);
  EXPECT_FALSE(log.contains("chunked dictation rest recognized without times"));
}

// The stop comes while the words after the cut are being heard: it waits for
// them (the rest's recognition would wait for that engine call anyway) and
// recognises only from their seam, not the whole rest.
TEST_F(ChunkedDictationTest, AStopDuringTheWordsHeardAheadUsesThem) {
  const double cut = afterACut(engine->script, sentences(kTwoSentences));
  const double length = engine->script.back().end + 0.5;
  auto chunked = make();
  cutFirst(*chunked, cut);
  engine->windowsFrom.clear();
  engine->holdNext = true;
  std::thread feeder([&] { chunked->feed(recording(cut + 8)); });
  {
    std::unique_lock lock(engine->m);
    engine->cv.wait(lock, [&] { return engine->held; });
  }
  DictationResult result;
  std::thread finisher([&] { result = chunked->finish(recording(length)); });
  while (!chunked->isClosed()) std::this_thread::yield();
  {
    std::lock_guard lock(engine->m);
    engine->released = true;
  }
  engine->cv.notify_all();
  feeder.join();
  finisher.join();
  ASSERT_EQ(engine->windowsFrom.size(), 2u);  // the words ahead, then the rest from their seam
  EXPECT_NEAR(engine->windowsFrom[0], cut - 3, 1e-3);
  EXPECT_NEAR(engine->windowsFrom[1], cut + 1.4, 1e-3);
  EXPECT_EQ(result.rawText, joined(engine->script));
}

// Of the pauses early enough, the latest clear one is the seam, not the
// widest: what is recognised again at the stop stays short.
TEST_F(ChunkedDictationTest, TheSeamIsTheLatestClearPause) {
  auto rest = sentences({"Eins zwei drei vier.", "Fünf sechs.",
                         "Wir geben zweimal täglich fünfhundert Milligramm Metformin zum Essen und sehen ihn wieder"});
  // The second pause (3.6 to 4.2 s) narrowed to 0.3 s; the first stays 0.6 s.
  for (std::size_t i = 6; i < rest.size(); ++i) {
    rest[i].start -= 0.3;
    rest[i].end -= 0.3;
  }
  const double cut = afterACut(engine->script, rest);
  const double length = engine->script.back().end + 0.5;
  auto chunked = make();
  cutFirst(*chunked, cut);
  chunked->feed(recording(cut + 8));
  engine->windowsFrom.clear();
  const auto result = chunked->finish(recording(length));
  // Seam in the middle of 3.6 to 3.9 s, recognition from 3 s before it.
  ASSERT_EQ(engine->windowsFrom.size(), 1u);
  EXPECT_NEAR(engine->windowsFrom[0], cut + 0.75, 1e-3);
  EXPECT_EQ(result.rawText, joined(engine->script));
}

// Whatever keeps the seam from being used, the whole rest is recognised as
// before, from 3 s ahead of the consumed point.
TEST_F(ChunkedDictationTest, WithoutAUsableSeamTheWholeRestIsRecognised) {
  struct Case {
    const char* name;
    int failNext;
    int noListNext;
    std::vector<double> windows;  // seconds after the cut
  };
  const std::vector<Case> cases = {
      {"recognition after the seam fails", 1, 0, {1.4, -3.0}},
      {"recognition after the seam returns no list", 0, 1, {1.4, -3.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double cut = afterACut(engine->script, sentences(kTwoSentences));
    const double length = engine->script.back().end + 0.5;
    auto chunked = make();
    cutFirst(*chunked, cut);
    chunked->feed(recording(cut + 8));
    engine->windowsFrom.clear();
    engine->failNext = c.failNext;
    engine->noListNext = c.noListNext;
    log.clear();
    const auto result = chunked->finish(recording(length));
    ASSERT_EQ(engine->windowsFrom.size(), c.windows.size());
    for (std::size_t i = 0; i < c.windows.size(); ++i) EXPECT_NEAR(engine->windowsFrom[i], cut + c.windows[i], 1e-3);
    EXPECT_EQ(result.rawText, joined(engine->script));
    EXPECT_FALSE(log.contains("chunked dictation rest recognition with times failed: no times this once"));
  }
}

TEST_F(ChunkedDictationTest, WordsAreHeardAheadAfterACutButNeverCut) {
  // After the cut a sentence ends at 7.5 s and the next word begins at 9 s:
  // an attempt 10 s after the cut cuts at 8.25 s, and the same words heard
  // at 9.5 s would allow it too.
  const double cut = afterACut(engine->script, {{"Gestern", 0.5, 1.5}, {"kam", 2.0, 3.0}, {"der", 3.5, 4.5},
                                                {"Bericht.", 5.0, 7.5}, {"Heute", 9.0, 9.4}, {"nicht.", 9.5, 9.8}});
  auto chunked = make();
  // Before the first cut nothing is recognised below ten seconds.
  for (double t : {4.0, 6.0, 8.0, 9.9}) chunked->feed(recording(t));
  EXPECT_EQ(engine->timedCalls, 0);
  cutFirst(*chunked, cut);
  ASSERT_EQ(engine->timedCalls, 1);
  const auto consumed = chunked->consumed();
  const std::vector<std::pair<double, int>> feeds = {{3.9, 1}, {4.0, 2}, {5.0, 2}, {5.9, 2}, {6.0, 3}, {9.5, 4}};
  for (const auto& [seconds, calls] : feeds) {
    chunked->feed(recording(cut + seconds));
    EXPECT_EQ(engine->timedCalls, calls) << seconds;
    EXPECT_EQ(chunked->checks(), 1) << seconds;
    EXPECT_EQ(chunked->checksWithoutCut(), 0) << seconds;
    EXPECT_EQ(chunked->consumed(), consumed) << seconds;
  }
  EXPECT_EQ(chunked->sectionTexts().size(), 1u);
  chunked->feed(recording(cut + 10));
  EXPECT_EQ(chunked->checks(), 2);
  EXPECT_NEAR(static_cast<double>(chunked->consumed() - consumed), 132000.0, 2.0);
}

// Word times count from the consumed point, so words heard before a cut are
// useless after it: the stop right after a cut recognises the rest whole.
TEST_F(ChunkedDictationTest, ACutForgetsTheWordsHeardBeforeIt) {
  engine->script = sentences(kLetter);
  auto chunked = make();
  double t = 8;
  for (; t < 40 && chunked->consumed() == 0; t += 1) chunked->feed(recording(t));
  // Stopped before 4 s after the cut, so nothing was heard ahead for the new
  // point, but late enough that the old words would offer a seam.
  const double stop = t - 1 + 1.5;
  ASSERT_GT(chunked->consumed(), 0);
  ASSERT_LT(stop * kRate - chunked->consumed(), 4 * kRate);
  ASSERT_GT(chunked->checksWithoutCut(), 0);  // words were heard for the first consumed point
  engine->windowsFrom.clear();
  const auto result = chunked->finish(recording(stop));
  ASSERT_EQ(engine->windowsFrom.size(), 1u);
  EXPECT_NEAR(engine->windowsFrom[0], chunked->consumed() / kRate - 3, 1e-3);
  EXPECT_EQ(result.rawText, joined(engine->script, stop));
}

}  // namespace
}  // namespace talvenor
