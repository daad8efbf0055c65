#include "audio/chunked_dictation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "audio/sentence_boundaries.h"
#include "core/base/log.h"
#include "core/base/thread_start.h"
#include "pipeline/dictation/email_layout.h"
#include "pipeline/engines.h"
#include "pipeline/text_transforms.h"
#include "text/text.h"

namespace talvenor {

namespace {

constexpr std::int64_t kSampleRate = 16000;
constexpr std::int64_t kContextSamples = 3 * kSampleRate;
constexpr std::int64_t kLeastUnconsumed = 10 * kSampleRate;
constexpr std::int64_t kStepBetweenAttempts = kSampleRate;
constexpr std::int64_t kLeastRest = 4000;
constexpr std::int64_t kLeastAhead = 4 * kSampleRate;
constexpr std::int64_t kStepAhead = 2 * kSampleRate;
// A seam needs this much audio after it in the words heard ahead, so that
// the words before it were recognised with what followed them.
constexpr double kAfterSeamSeconds = 1.5;
constexpr double kSeamPause = 0.15;

std::int64_t milliseconds(MonoTime d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

std::vector<float> tail(const std::vector<float>& samples, std::int64_t from) {
  const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(from, 0, std::int64_t(samples.size())));
  return {samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end()};
}

int wordCount(const std::string& text) {
  int n = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t next = text.find(' ', pos);
    const std::size_t end = next == std::string::npos ? text.size() : next;
    if (end > pos) ++n;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return n;
}

// A monotonic clock of the process, for callers that bring none.
class SteadyClock final : public MonotonicClock {
 public:
  MonoTime now() const override {
    return std::chrono::duration_cast<MonoTime>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

// Where the words heard ahead are cut: the middle of the latest pause of at
// least kSeamPause between two words that both lie after the consumed point,
// the pause ending kAfterSeamSeconds before the end of what was heard. The
// latest keeps what is recognised again at the stop short; without such a
// pause, the widest one (of equal ones the later).
std::optional<std::int64_t> seamIn(const std::vector<TimedWord>& words, std::int64_t covered) {
  const double latest = static_cast<double>(covered) / kSampleRate - kAfterSeamSeconds;
  std::optional<double> pause, widestSeam;
  double widest = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const double from = words[i - 1].end;
    const double to = words[i].start;
    if (from < 0 || to > latest || to < from) continue;
    if (to - from >= kSeamPause) pause = (from + to) / 2;
    if (!widestSeam || to - from >= widest) {
      widest = to - from;
      widestSeam = (from + to) / 2;
    }
  }
  const auto seam = pause ? pause : widestSeam;
  if (!seam) return std::nullopt;
  return static_cast<std::int64_t>(*seam * kSampleRate);
}

}  // namespace

bool ChunkedDictation::debugSections() {
  static const bool on = [] {
    const char* value = std::getenv("TALVENOR_DEBUG_CHUNKS");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}

ChunkedDictation::ChunkedDictation(DictationPipeline pipeline, PipelineOptions options,
                                   std::shared_ptr<const MonotonicClock> clock)
    : pipeline_(std::move(pipeline)),
      options_(std::move(options)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      began_(clock_->now()) {}

ChunkedDictation::~ChunkedDictation() = default;

double ChunkedDictation::secondsSinceBegan() const { return std::chrono::duration<double>(clock_->now() - began_).count(); }

void ChunkedDictation::feed(const std::vector<float>& samples) {
  std::int64_t consumed = 0;
  bool attempt = false;
  {
    std::lock_guard lock(mutex_);
    if (isClosed_) return;
    const auto unconsumed = static_cast<std::int64_t>(samples.size()) - consumed_;
    attempt = unconsumed >= kLeastUnconsumed && unconsumed >= lastTried_ + kStepBetweenAttempts;
    // After a cut, below the attempts' threshold, the words are still heard
    // every few seconds, so that the stop finds most of the rest already
    // recognised. Before the first cut a short dictation stays one piece,
    // recognised whole at the stop.
    const bool ahead = !attempt && consumed_ > 0 && unconsumed >= kLeastAhead &&
                       unconsumed >= lastRecognized_ + kStepAhead;
    if (!attempt && !ahead) return;
    if (attempt) lastTried_ = unconsumed;
    lastRecognized_ = unconsumed;
    consumed = consumed_;
    ++recognizing_;
  }
  struct Done {
    ChunkedDictation& self;
    ~Done() {
      {
        std::lock_guard lock(self.mutex_);
        --self.recognizing_;
      }
      self.recognized_.notify_all();
    }
  } done{*this};
  // Recognition waits outside the lock: `finish` may begin meanwhile.
  std::optional<std::vector<TimedWord>> words;
  try {
    words = recognizeWindow(samples, consumed);
  } catch (...) {
    return;  // dropped; the next attempt comes a second later
  }
  if (!words) return;

  std::lock_guard lock(mutex_);
  const auto unconsumed = static_cast<std::int64_t>(samples.size()) - consumed;
  if (consumed_ == consumed) {
    restWords_ = *words;
    restCovered_ = unconsumed;
  }
  if (!attempt) return;
  ++checks_;
  const auto cut = SentenceBoundaries::safeCut(*words, unconsumed);
  if (!cut) {
    ++checksWithoutCut_;
    return;
  }
  if (isClosed_) return;
  std::string text = SentenceBoundaries::textBetween(*words, 0, *cut);
  consumed_ += *cut;
  lastTried_ = 0;
  // Their times count from the old consumed point.
  restWords_.reset();
  restCovered_ = 0;
  lastRecognized_ = 0;
  if (!text.empty()) addSection(std::move(text));
}

std::optional<std::vector<TimedWord>> ChunkedDictation::recognizeWindow(const std::vector<float>& samples,
                                                                       std::int64_t consumed) {
  const std::int64_t start = std::max<std::int64_t>(0, consumed - kContextSamples);
  const std::vector<float> window = tail(samples, start);
  TranscriptionEngine& engine = *pipeline_.transcriber();
  std::optional<std::vector<TimedWord>> words;
  if (options_.ignoreBackgroundVoices) {
    std::optional<double> level;
    {
      std::lock_guard lock(mutex_);
      level = voiceLevel_;
    }
    GatedTranscript gated = engine.transcribeGated(window, options_.language, level);
    std::lock_guard lock(mutex_);
    if (gated.speakerLevel && (!voiceLevel_ || *gated.speakerLevel > *voiceLevel_)) voiceLevel_ = gated.speakerLevel;
    if (gated.mutedSeconds > 0) ++checksMuted_;
    words = std::move(gated.words);
  } else {
    words = engine.transcribeTimed(window, options_.language);
  }
  if (!words) return std::nullopt;
  const double shift = static_cast<double>(consumed - start) / kSampleRate;
  for (auto& w : *words) {
    w.start -= shift;
    w.end -= shift;
  }
  return words;
}

std::optional<std::string> ChunkedDictation::recognizeRest(const std::vector<float>& samples, std::int64_t consumed) {
  try {
    if (auto words = recognizeWindow(samples, consumed)) {
      return SentenceBoundaries::textBetween(*words, 0, std::numeric_limits<std::int64_t>::max());
    }
  } catch (...) {
    appLog().error("chunked dictation rest recognition with times failed: %{public}s",
                   describeError(std::current_exception()));
  }
  try {
    const std::string text =
        pipeline_.transcriber()->transcribe(tail(samples, consumed), options_.language, options_.ignoreBackgroundVoices);
    appLog().notice("chunked dictation rest recognized without times");
    return std::string(text::trimmed(text));
  } catch (...) {
    appLog().error("chunked dictation rest recognition failed: %{public}s", describeError(std::current_exception()));
    return std::nullopt;
  }
}

std::optional<std::string> ChunkedDictation::recognizeRestFromSeam(const std::vector<float>& samples,
                                                                  std::int64_t consumed,
                                                                  const std::vector<TimedWord>& heard,
                                                                  std::int64_t covered) {
  const auto rest = static_cast<std::int64_t>(samples.size()) - consumed;
  const auto seam = seamIn(heard, std::min(covered, rest));
  if (!seam) return std::nullopt;
  std::optional<std::vector<TimedWord>> after;
  try {
    // Times from the seam: its 3 s of context are heard again but not taken.
    after = recognizeWindow(samples, consumed + *seam);
  } catch (...) {
    return std::nullopt;  // the whole rest is recognised instead, and logged there
  }
  if (!after) return std::nullopt;
  std::string text = SentenceBoundaries::textBetween(heard, 0, *seam);
  const std::string later = SentenceBoundaries::textBetween(*after, 0, std::numeric_limits<std::int64_t>::max());
  if (!text.empty() && !later.empty()) text += ' ';
  return text + later;
}

void ChunkedDictation::addSection(std::string text) {
  const RulePasses& passes = pipeline_.passes();
  if (groups_.empty() && !subject_ && options_.emailLayout) {
    if (auto split = EmailLayout::splitSubject(text)) {
      std::string subject = TextTransforms::applyDictionary(split->first, options_.dictionary).text;
      if (options_.project && passes.lexiconCorrect) subject = passes.lexiconCorrect(*options_.project, subject).first;
      if (options_.packs && passes.lexiconCorrect) subject = passes.lexiconCorrect(*options_.packs, subject).first;
      subject_ = std::move(subject);
      if (split->second.empty()) return;
      text = split->second;
    }
  }
  if (!languageCode_ && passes.dominantLanguage) languageCode_ = passes.dominantLanguage(text, 4, 0.6);

  if (!groups_.empty() && SentenceBoundaries::needsPreviousSection(text)) {
    Group& last = groups_.back();
    last.cancelled->store(true);
    std::optional<std::shared_future<DictationResult>> before;
    if (groups_.size() >= 2) before = groups_[groups_.size() - 2].result;
    std::string merged = last.raw + " " + text;
    last = startSection(std::move(merged), before);
    return;
  }
  std::optional<std::shared_future<DictationResult>> previous;
  if (!groups_.empty()) previous = groups_.back().result;
  groups_.push_back(startSection(std::move(text), previous));
}

ChunkedDictation::Group ChunkedDictation::startSection(std::string text,
                                                       std::optional<std::shared_future<DictationResult>> previous) {
  auto result = std::make_shared<std::promise<DictationResult>>();
  auto timing = std::make_shared<std::promise<Timing>>();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  Group group;
  group.raw = text;
  group.result = result->get_future().share();
  group.cancelled = cancelled;
  if (debugSections()) group.timing = timing->get_future().share();

  // A section that fails keeps its words, with the reason where the model's
  // own failures go; its result is set either way, as finish() waits for it.
  auto failed = [text, result, timing](const std::exception_ptr& error) {
    DictationResult kept;
    kept.rawText = kept.finalText = text;
    kept.llmFailure = "error: " + describeError(error);
    try {
      timing->set_value(std::nullopt);
    } catch (const std::future_error&) {
      // Set before the failure.
    }
    result->set_value(std::move(kept));
  };
  // The task holds copies of everything; it never touches this object, which
  // may be gone before a replaced section ends.
  startDetached(
      "dictation part",
      [pipeline = pipeline_, options = options_, code = languageCode_, clock = clock_, began = began_,
       text = std::move(text), previous = std::move(previous), result, timing, cancelled]() mutable {
        if (previous) previous->wait();  // one section at a time, in spoken order
        DictationResult value;
        if (!cancelled->load()) {
          const double start = std::chrono::duration<double>(clock->now() - began).count();
          value = pipeline.process(text, 0, options, code, false);
          const double end = std::chrono::duration<double>(clock->now() - began).count();
          timing->set_value(std::make_pair(start, end));
        } else {
          timing->set_value(std::nullopt);
        }
        result->set_value(std::move(value));
      },
      std::move(failed));
  group.added = secondsSinceBegan();
  return group;
}

std::string ChunkedDictation::withSubject(const std::string& text) const {
  if (!subject_) return text;
  if (text.empty()) return *subject_;
  return *subject_ + "\n\n" + text;
}

void ChunkedDictation::close() {
  std::lock_guard lock(mutex_);
  isClosed_ = true;
  for (auto& group : groups_) group.cancelled->store(true);
}

DictationResult ChunkedDictation::finish(const std::vector<float>& samples) {
  std::int64_t consumed = 0;
  MonoTime finishStart;
  std::optional<std::vector<TimedWord>> heard;
  std::int64_t covered = 0;
  {
    std::unique_lock lock(mutex_);
    isClosed_ = true;
    finishStart = clock_->now();
    // A recognition under way holds the compute thread, which the rest's
    // recognition would wait for anyway: its words, the newest, then leave
    // less to recognise again.
    recognized_.wait(lock, [this] { return recognizing_ == 0; });
    consumed = consumed_;
    heard = restWords_;
    covered = restCovered_;
  }
  const auto rest = static_cast<std::int64_t>(samples.size()) - consumed;
  // Words heard after the last cut show that it holds speech: voice
  // detection over the whole rest (some 50 ms for 10 s) would only say so again.
  const bool heardWords = heard && !heard->empty();
  if (rest >= kLeastRest && (heardWords || pipeline_.transcriber()->detectSpeech(tail(samples, consumed)))) {
    std::optional<std::string> text;
    if (heard && consumed > 0) text = recognizeRestFromSeam(samples, consumed, *heard, covered);
    if (!text) text = recognizeRest(samples, consumed);
    if (text && !text->empty()) {
      std::lock_guard lock(mutex_);
      addSection(std::move(*text));
    }
  }
  const std::int64_t transcribeMs = milliseconds(clock_->now() - finishStart);

  const MonoTime waitStart = clock_->now();
  std::vector<Group> groups;
  {
    std::lock_guard lock(mutex_);
    groups = groups_;
  }
  std::vector<DictationResult> results;
  results.reserve(groups.size());
  for (const auto& g : groups) results.push_back(g.result.get());

  if (debugSections()) {
    const double released = secondsSinceBegan();
    for (std::size_t i = 0; i < groups.size(); ++i) {
      Timing t;
      if (groups[i].timing) t = groups[i].timing->get();
      const double start = t ? t->first : 0.0;
      const double end = t ? t->second : 0.0;
      std::printf("SECTION %.1fs added, cleanup %.1f\u2013%.1fs, %d words (released %.1fs)\n", groups[i].added, start,
                  end, wordCount(groups[i].raw), released);
      std::printf("SECTION raw: %s\nSECTION out: %s (llm=%s)\n", groups[i].raw.c_str(), results[i].finalText.c_str(),
                  results[i].usedLLM ? "true" : "false");
    }
    std::fflush(stdout);
  }
  appLog().notice("chunked dictation sections=%{public}ld wait after last section=%{public}ldms",
                  static_cast<long>(results.size()), static_cast<long>(milliseconds(clock_->now() - waitStart)));
  logSummary();
  DictationResult joined = join(results, transcribeMs);
  joined.cleanupMs = milliseconds(clock_->now() - waitStart);
  return joined;
}

DictationResult ChunkedDictation::join(const std::vector<DictationResult>& results, std::int64_t transcribeMs) const {
  std::lock_guard lock(mutex_);
  DictationResult out;
  for (const auto& r : results) {
    if (r.rawText.empty()) continue;
    if (!out.rawText.empty()) out.rawText += ' ';
    out.rawText += r.rawText;
  }
  const bool anyDocument = std::any_of(results.begin(), results.end(), [](const auto& r) { return r.document.has_value(); });
  if (anyDocument) {
    FormattedText merged;
    // The subject opens the document: an inserted document carries no other text.
    if (subject_) merged.blocks.push_back(FormattedText::Block::paragraph(*subject_));
    for (const auto& r : results) {
      const std::vector<FormattedText::Block> blocks =
          r.document ? r.document->blocks : std::vector<FormattedText::Block>{FormattedText::Block::paragraph(r.finalText)};
      for (const auto& block : blocks) {
        if (!block.isHeading() && block.text.empty()) continue;
        if (!block.isHeading() && !merged.blocks.empty() && !merged.blocks.back().isHeading() &&
            !(subject_ && merged.blocks.size() == 1)) {
          merged.blocks.back().text = SentenceBoundaries::joinSections({merged.blocks.back().text, block.text}, false);
          continue;
        }
        merged.blocks.push_back(block);
      }
    }
    out.finalText = merged.plainText(false);
    out.document = std::move(merged);
  } else {
    std::vector<std::string> texts;
    for (const auto& r : results) texts.push_back(r.finalText);
    std::string joined = SentenceBoundaries::joinSections(texts, options_.emailLayout);
    if (options_.emailLayout) joined = EmailLayout::format(joined, options_.outputLanguage ? options_.outputLanguage : languageCode_);
    out.finalText = withSubject(joined);
  }
  out.transcribeMs = transcribeMs;
  out.languageCode = languageCode_;
  for (const auto& r : results) {
    out.usedLLM = out.usedLLM || r.usedLLM;
    out.dictionaryHits += r.dictionaryHits;
    out.snippetUsed = out.snippetUsed || r.snippetUsed;
    out.translationFailed = out.translationFailed || r.translationFailed;
  }
  // No section's failure text: it may quote the section's words, and one
  // section's failure would stand for the whole dictation.
  return out;
}

void ChunkedDictation::logSummary() const {
  std::lock_guard lock(mutex_);
  appLog().notice("chunked dictation checks=%{public}ld without cut=%{public}ld", static_cast<long>(checks_),
                  static_cast<long>(checksWithoutCut_));
  if (voiceLevel_ && checksMuted_ >= 1) {
    appLog().notice("voice gate: muted in %{public}ld checks level=%{public}lddB", static_cast<long>(checksMuted_),
                    static_cast<long>(std::lround(*voiceLevel_)));
  }
}

std::int64_t ChunkedDictation::consumed() const {
  std::lock_guard lock(mutex_);
  return consumed_;
}
bool ChunkedDictation::isClosed() const {
  std::lock_guard lock(mutex_);
  return isClosed_;
}
std::int64_t ChunkedDictation::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}
std::int64_t ChunkedDictation::checksWithoutCut() const {
  std::lock_guard lock(mutex_);
  return checksWithoutCut_;
}
std::int64_t ChunkedDictation::checksMuted() const {
  std::lock_guard lock(mutex_);
  return checksMuted_;
}
std::optional<double> ChunkedDictation::voiceLevel() const {
  std::lock_guard lock(mutex_);
  return voiceLevel_;
}
std::optional<std::string> ChunkedDictation::languageCode() const {
  std::lock_guard lock(mutex_);
  return languageCode_;
}
std::optional<std::string> ChunkedDictation::subject() const {
  std::lock_guard lock(mutex_);
  return subject_;
}
std::vector<std::string> ChunkedDictation::sectionTexts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& g : groups_) out.push_back(g.raw);
  return out;
}

}  // namespace talvenor
