#include "app/record_stores.h"

#include "pipeline/text_transforms.h"
#include "records/device.h"
#include "text/text.h"

namespace talvenor {

RecordStores RecordStores::open(SettingsFile& settings, const std::filesystem::path& directory,
                                const WallClock& clock) {
  RecordStores stores;
  auto deviceID = [&settings] { return currentDeviceID(settings); };
  stores.history = std::make_unique<HistoryStore>(settings, directory, clock);
  stores.notes = std::make_unique<NoteStore>(directory, clock, deviceID);
  stores.stats = std::make_unique<UsageStatsStore>(
      settings, directory, UsageStatsStore::Dependencies{deviceID, [] { return computerName(); }, Calendar::current()});
  return stores;
}

}  // namespace talvenor

namespace talvenor {

std::optional<std::string> HistoryControlAdapter::newestLanguageCode() const {
  for (const HistoryItem& item : store_.items())
    if (item.languageCode) return item.languageCode;
  return std::nullopt;
}

void HistoryControlAdapter::addUserCorrections(const Uuid& id, int count) {
  for (const HistoryItem& item : store_.items()) {
    if (item.id != id) continue;
    HistoryItem raised = item;
    raised.userCorrections += count;
    store_.update(std::move(raised));
    return;
  }
}

Uuid recordDictation(RecordStores& stores, const DictationRecordRequest& request, CleanupBackend backend,
                     SettingsFile& settings, TimePoint now) {
  const DictationResult& result = request.result;
  const bool command = request.kind == DictationRecordRequest::Kind::command;
  // Words the model changed: compared only when its rewrite was used.
  const std::int64_t aiChangedWords =
      result.usedLLM && !command && !request.intoNote ? TextTransforms::changedWordCount(result.rawText, result.finalText)
                                                      : 0;
  const auto words = static_cast<std::int64_t>(text::words(result.finalText, text::kSplitEverywhere, true).size());

  HistoryItem item;
  item.id = Uuid::random();
  if (!request.intoNote && stores.history) {
    item.date = now;
    item.rawText = result.rawText;
    item.finalText = result.finalText;
    item.appName = request.context.appName;
    item.audioSeconds = request.duration;
    item.transcribeMs = result.transcribeMs;
    item.cleanupMs = result.cleanupMs;
    item.bundleID = request.context.bundleId;
    item.category = request.context.category;
    item.kind = command ? DictationKind::command
                : request.kind == DictationRecordRequest::Kind::handsFree ? DictationKind::handsFree
                                                                          : DictationKind::dictation;
    item.usedLLM = result.usedLLM;
    if (result.usedLLM) item.backend = std::string(toString(backend));
    item.languageCode = result.languageCode;
    item.snippetUsed = result.snippetUsed;
    item.dictionaryHits = result.dictionaryHits;
    item.aiChangedWords = aiChangedWords;
    item.userCorrections = 0;
    item.modifiedAt = now;
    item.deviceID = currentDeviceID(settings);
    stores.history->add(item);
  }
  if (stores.stats) {
    DictationStatsEvent event;
    event.date = now;
    event.words = words;
    event.audioSeconds = request.duration;
    event.transcribeMs = result.transcribeMs;
    event.cleanupMs = result.cleanupMs;
    event.aiChangedWords = aiChangedWords;
    event.dictionaryHits = result.dictionaryHits;
    event.snippetUsed = result.snippetUsed;
    event.isCommand = command && !request.intoNote;
    if (request.intoNote) {
      event.app = "notes";
    } else {
      event.app = request.context.bundleId.value_or(request.context.appName);
      event.appName = request.context.appName;
    }
    stores.stats->record(event);
  }
  return item.id;
}

HistoryItem cleanedUpAgain(HistoryItem item, const AppState::CleanUpAgainOutcome& outcome) {
  item.finalText = outcome.finalText;
  item.usedLLM = outcome.usedLLM;
  item.cleanupMs = outcome.cleanupMs;
  item.backend = outcome.backend;
  item.aiChangedWords = outcome.aiChangedWords;
  return item;
}

void cleanUpHistoryItemAgain(AppState& state, HistoryStore& history, const HistoryItem& item,
                             std::optional<StyleLevel> level, std::function<void(std::optional<HistoryItem>)> done) {
  AppState::CleanUpAgainItem request;
  request.rawText = item.rawText;
  request.transcribeMs = item.transcribeMs;
  request.languageCode = item.languageCode;
  request.category = item.category;
  request.isCommand = item.kind == DictationKind::command;
  state.cleanUpAgain(request, level,
                     [&history, item, done = std::move(done)](std::optional<AppState::CleanUpAgainOutcome> outcome) {
                       if (!outcome) {
                         done(std::nullopt);
                         return;
                       }
                       HistoryItem updated = cleanedUpAgain(item, *outcome);
                       history.update(updated);
                       done(updated);
                     });
}

}  // namespace talvenor
