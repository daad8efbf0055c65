#include "corrections/correction_observer.h"

#include <algorithm>
#include <deque>
#include <functional>

#include "core/base/log.h"
#include "corrections/correction_diff.h"
#include "pipeline/text_transforms.h"
#include "text/text.h"

namespace talvenor {
namespace {

// The characters of a text, each in composed form so that canonically
// equivalent ones compare equal, with their byte offsets (and the text's end
// last). Most characters are composed already and stay views into the text.
struct Characters {
  std::vector<std::string_view> keys;
  std::vector<std::size_t> offsets;
  std::deque<std::string> composed;  // the few that had to be composed
};

Characters charactersOf(std::string_view text) {
  Characters out;
  out.keys = text::graphemes(text);
  out.offsets.reserve(out.keys.size() + 1);
  for (std::string_view& c : out.keys) {
    out.offsets.push_back(static_cast<std::size_t>(c.data() - text.data()));
    if (static_cast<unsigned char>(c.front()) < 0x80 && c.size() == 1) continue;
    std::string nfc = text::nfc(c);
    if (nfc != c) c = out.composed.emplace_back(std::move(nfc));
  }
  out.offsets.push_back(text.size());
  return out;
}

using Keys = std::vector<std::string_view>;

// Where `needle` starts for the last time in `hay`.
std::optional<std::size_t> findLast(const Keys& hay, const Keys& needle) {
  if (needle.empty() || needle.size() > hay.size()) return std::nullopt;
  const auto hit = std::search(hay.rbegin(), hay.rend(),
                               std::boyer_moore_horspool_searcher(needle.rbegin(), needle.rend()));
  if (hit == hay.rend()) return std::nullopt;
  // The reversed match ends where the forward one starts.
  return hay.size() - static_cast<std::size_t>(hit - hay.rbegin()) - needle.size();
}

// Where `needle` starts for the first time in `hay`, not before `from`.
std::optional<std::size_t> findFirst(const Keys& hay, const Keys& needle, std::size_t from) {
  if (needle.empty() || from > hay.size()) return std::nullopt;
  const auto begin = hay.begin() + static_cast<std::ptrdiff_t>(from);
  const auto hit = std::search(begin, hay.end(), std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  if (hit == hay.end()) return std::nullopt;
  return static_cast<std::size_t>(hit - hay.begin());
}

bool isInvisible(std::string_view character) {
  std::size_t pos = 0;
  while (pos < character.size()) {
    switch (text::nextCodePoint(character, pos)) {
      case 0xFFFC:
      case 0x200B:
      case 0x200C:
      case 0x200D:
      case 0x2060:
      case 0xFEFF: break;
      default: return false;
    }
  }
  return !character.empty();
}

Keys keysOf(const std::vector<FieldCorrectionObserver::MatchCharacter>& form) {
  Keys keys;
  keys.reserve(form.size());
  for (const auto& c : form) keys.emplace_back(c.character);
  return keys;
}

}  // namespace

// ---- Reading the field text ----

std::vector<FieldCorrectionObserver::MatchCharacter> FieldCorrectionObserver::matchCharacters(std::string_view text) {
  std::vector<MatchCharacter> form;
  for (std::string_view c : text::graphemes(text)) {
    const std::size_t begin = static_cast<std::size_t>(c.data() - text.data());
    const TextRange at{begin, begin + c.size()};
    if (text::isWhitespaceCharacter(c)) {
      if (form.empty() || form.back().character != " ") form.push_back({" ", at});
    } else if (!isInvisible(c)) {
      form.push_back({text::nfc(c), at});
    }
  }
  if (!form.empty() && form.back().character == " ") form.pop_back();
  if (!form.empty() && form.front().character == " ") form.erase(form.begin());
  return form;
}

std::optional<FieldCorrectionObserver::TextRange> FieldCorrectionObserver::locateInserted(std::string_view inserted,
                                                                                          std::string_view field) {
  const Characters fieldCharacters = charactersOf(field);
  const Characters insertedCharacters = charactersOf(inserted);
  if (auto at = findLast(fieldCharacters.keys, insertedCharacters.keys))
    return TextRange{fieldCharacters.offsets[*at], fieldCharacters.offsets[*at + insertedCharacters.keys.size()]};

  const auto insertedForm = matchCharacters(inserted);
  if (insertedForm.empty()) return std::nullopt;
  const auto fieldForm = matchCharacters(field);
  const auto at = findLast(keysOf(fieldForm), keysOf(insertedForm));
  if (!at) return std::nullopt;
  return TextRange{fieldForm[*at].position.begin, fieldForm[*at + insertedForm.size() - 1].position.end};
}

std::optional<std::string> FieldCorrectionObserver::locateRegion(std::string_view field, std::string_view before,
                                                                 std::string_view after) {
  const Characters characters = charactersOf(field);
  std::size_t start = 0;
  if (!before.empty()) {
    const Characters beforeCharacters = charactersOf(before);
    const auto at = findLast(characters.keys, beforeCharacters.keys);
    if (!at) return std::nullopt;
    start = *at + beforeCharacters.keys.size();
  }
  std::size_t end = characters.keys.size();
  if (!after.empty()) {
    const Characters afterCharacters = charactersOf(after);
    const auto at = findFirst(characters.keys, afterCharacters.keys, start);
    if (!at) return std::nullopt;
    end = *at;
  }
  const std::size_t from = characters.offsets[start];
  return std::string(field.substr(from, characters.offsets[end] - from));
}

bool FieldCorrectionObserver::looksReplacedOrSent(std::string_view inserted, std::string_view region) {
  if (text::trimmed(region).empty()) return true;
  const double words = static_cast<double>(std::max<std::size_t>(text::words(inserted).size(), 1));
  return static_cast<double>(TextTransforms::changedWordCount(inserted, region)) / words > kReplacedShare;
}

std::optional<std::string> FieldCorrectionObserver::fieldValue(AccessibleTextField& element) {
  // A password field is never read, not even to find out it is one.
  if (element.isSecure()) return std::nullopt;
  auto value = element.text(kLongestFieldText);
  if (!value || text::graphemeCount(*value) > kLongestFieldText) return std::nullopt;
  return value;
}

// ---- The watch ----

FieldCorrectionObserver::FieldCorrectionObserver(TextFieldAccess& fields, MainQueue& queue,
                                                 const MonotonicClock& clock)
    : fields_(fields), queue_(queue), clock_(clock) {}

FieldCorrectionObserver::~FieldCorrectionObserver() {
  life_.reset();
  task_.cancel();
  sampleTask_.cancel();
  if (observed_) observed_->stopObserving();
}

template <class F>
TaskHandle FieldCorrectionObserver::after(double seconds, F body) {
  std::weak_ptr<char> life = life_;
  return queue_.postAfter(Seconds(seconds), [life, body = std::move(body)]() mutable {
    if (life.lock()) body();
  });
}

void FieldCorrectionObserver::watch(const std::string& insertedText, const std::optional<Uuid>& historyID,
                                    const std::string& appName, bool mayEnableAccessibility) {
  finish("next dictation");
  const auto app = fields_.frontmostApplication();
  if (!app || app->isThisProgram) return;
  if (text::words(insertedText).size() < kLeastInsertedWords) return;
  Start start{insertedText, historyID, appName, mayEnableAccessibility, app->appId.value_or("-")};
  task_ = after(kFirstReadDelay, [this, start = std::move(start)] { startUp(start); });
}

void FieldCorrectionObserver::startUp(const Start& start) {
  auto element = fields_.focusedElement();
  if (!element || !fieldValue(*element)) {
    if (start.mayEnableAccessibility && enableAccessibility()) {
      // One more look once the application had a moment to expose its fields.
      task_ = after(kRetryAfterEnablingDelay, [this, start] {
        auto retried = fields_.focusedElement();
        if (!retried) logNotWatching("no focus", std::nullopt, start.appId);
        else examine(start, retried);
      });
      return;
    }
    if (!element) {
      logNotWatching("no focus", std::nullopt, start.appId);
      return;
    }
  }
  examine(start, element);
}

void FieldCorrectionObserver::examine(const Start& start, const std::shared_ptr<AccessibleTextField>& element) {
  const auto role = element->role();
  if (isSecureField(*element)) return logNotWatching("secure", role, start.appId);
  const auto value = fieldValue(*element);
  if (!value) return logNotWatching("no value", role, start.appId);
  const auto found = locateInserted(start.inserted, *value);
  if (!found)
    return logNotWatching("text not found (" + std::to_string(text::graphemeCount(start.inserted)) + " in " +
                              std::to_string(text::graphemeCount(*value)) + " chars)",
                          role, start.appId);

  const std::vector<std::string_view> characters = text::graphemes(*value);
  std::size_t firstIndex = 0, endIndex = 0, bytes = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (bytes == found->begin) firstIndex = i;
    bytes += characters[i].size();
    if (bytes == found->end) endIndex = i + 1;
  }
  auto span = [&](std::size_t from, std::size_t to) {
    if (from >= to) return std::string();
    const std::size_t begin = static_cast<std::size_t>(characters[from].data() - value->data());
    const std::size_t end = static_cast<std::size_t>(characters[to - 1].data() - value->data()) + characters[to - 1].size();
    return value->substr(begin, end - begin);
  };
  Watch w;
  w.element = element;
  w.inserted = start.inserted;
  w.before = span(firstIndex >= kContextCharacters ? firstIndex - kContextCharacters : 0, firstIndex);
  w.after = span(endIndex, std::min(characters.size(), endIndex + kContextCharacters));
  w.lastRegion = value->substr(found->begin, found->end - found->begin);
  w.historyID = start.historyID;
  w.appName = start.appName;
  watch_ = std::move(w);
  installObserver(element);
  appLog().notice("auto-learn watching role=%{public}s app=%{public}s", role.value_or("-"), start.appId);
  deadline_ = clock_.now() + std::chrono::duration_cast<MonoTime>(Seconds(kWatchLength));
  sample();
}

void FieldCorrectionObserver::sample() {
  task_ = after(kSamplingInterval, [this] {
    if (!watch_) return;
    check();
    if (!watch_) return;
    if (clock_.now() >= deadline_) return finish("timeout");
    sample();
  });
}

void FieldCorrectionObserver::check() {
  if (!watch_) return;
  const auto value = fieldValue(*watch_->element);
  if (!value) {
    if (++watch_->unreadable >= kUnreadableReadingsToEnd) finish("field gone");
    return;
  }
  watch_->unreadable = 0;
  const auto region = locateRegion(*value, watch_->before, watch_->after);
  if (!region) return;
  // The finding then compares with the stretch as it was before this reading.
  if (looksReplacedOrSent(watch_->inserted, *region)) return finish("text replaced or sent");
  watch_->lastRegion = *region;
}

void FieldCorrectionObserver::valueChanged() {
  // A burst of changes leads to one reading after the last of them.
  sampleTask_.cancel();
  sampleTask_ = after(kRereadDelay, [this] { check(); });
}

void FieldCorrectionObserver::installObserver(const std::shared_ptr<AccessibleTextField>& element) {
  if (observed_) observed_->stopObserving();
  observed_.reset();
  std::weak_ptr<char> life = life_;
  // Without notices the 5 s sampling alone follows the field.
  if (element->observeChanges([this, life] {
        if (life.lock()) valueChanged();
      }))
    observed_ = element;
}

bool FieldCorrectionObserver::enableAccessibility() {
  const auto app = fields_.frontmostApplication();
  if (!app || app->isThisProgram) return false;
  if (!enableTried_.insert(app->pid).second) return false;
  if (!fields_.enableAccessibility(*app)) return false;
  appLog().notice("accessibility enabled in %{public}s", app->appId.value_or("-"));
  return true;
}

void FieldCorrectionObserver::logNotWatching(const std::string& reason, const std::optional<std::string>& role,
                                             const std::string& appId) {
  appLog().notice("auto-learn not watching: %{public}s role=%{public}s app=%{public}s", reason, role.value_or("-"),
                  appId);
}

void FieldCorrectionObserver::finish(const std::string& reason) {
  task_.cancel();
  sampleTask_.cancel();
  task_ = {};
  sampleTask_ = {};
  if (observed_) {
    observed_->stopObserving();
    observed_.reset();
  }
  if (!watch_) return;
  Watch ended = std::move(*watch_);
  watch_.reset();
  const Finding finding = diffInsertedText(ended.inserted, ended.lastRegion);
  appLog().notice("auto-learn ended: %{public}s", reason);
  if (finding.changedWords >= 1 && onFinding_) onFinding_(finding, ended.historyID, ended.appName);
}

}  // namespace talvenor
