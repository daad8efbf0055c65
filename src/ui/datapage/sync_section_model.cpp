/*
 * Decides what the sync group and its code sheets show, and turns the user's actions into calls on
 * the sync engine. The section model keeps no copy of the sync state: its getters ask SyncControl,
 * HistoryStore and PackManager afresh, and a change only fires onChange so that the view reads
 * again. The folder dialog, the deletion and the code check may answer late, so their callbacks
 * carry a lifetime token and leave a destroyed model alone. EngineSyncControl forwards to the real
 * engine, which keeps the models dependent on the interface alone.
 */
#include "ui/datapage/sync_section_model.h"

#include <algorithm>

#include "core/base/localization.h"
#include "packs/pack_manager.h"
#include "records/history_store.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/relative_date.h"

namespace talvenor {

// ---- The engine behind the section ----

int EngineSyncControl::addObserver(std::function<void()> observer) {
  // The engine names the field that changed, but SyncControl's observers take no argument. The
  // name is dropped here, so whichever field is reported, the section reads everything again.
  return engine_.addObserver([observer = std::move(observer)](SyncEngine::Field) { observer(); });
}
void EngineSyncControl::removeObserver(int id) { engine_.removeObserver(id); }
bool EngineSyncControl::isEnabled() const { return engine_.isEnabled(); }
void EngineSyncControl::setEnabled(bool on) { engine_.setEnabled(on); }

bool EngineSyncControl::syncs(Kind kind) const {
  switch (kind) {
    case Kind::dictionary: return engine_.syncsDictionary();
    case Kind::settings: return engine_.syncsSettings();
    case Kind::statistics: return engine_.syncsStatistics();
    case Kind::notes: return engine_.syncsNotes();
    case Kind::history: return engine_.syncsHistory();
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler with
  // switch warnings points here when Kind grows.
  return false;
}

void EngineSyncControl::setSyncs(Kind kind, bool on) {
  switch (kind) {
    case Kind::dictionary: return engine_.setSyncsDictionary(on);
    case Kind::settings: return engine_.setSyncsSettings(on);
    case Kind::statistics: return engine_.setSyncsStatistics(on);
    case Kind::notes: return engine_.setSyncsNotes(on);
    case Kind::history: return engine_.setSyncsHistory(on);
  }
}

SyncStatus EngineSyncControl::status() const { return engine_.status(); }
std::vector<SyncDevice> EngineSyncControl::devices() const { return engine_.devices(); }
std::optional<std::filesystem::path> EngineSyncControl::folder() const { return engine_.folder(); }
void EngineSyncControl::setFolder(const std::filesystem::path& folder) { engine_.setFolder(folder); }
bool EngineSyncControl::locationKnown() const { return engine_.location().has_value(); }

std::optional<std::string> EngineSyncControl::recoveryCode() const {
  // Nothing is cached: the code is derived from whatever key the engine holds at the moment of the
  // call.
  if (!engine_.key()) return std::nullopt;
  return SyncCrypto::recoveryCode(*engine_.key());
}

void EngineSyncControl::syncNow() { engine_.syncNow(); }
void EngineSyncControl::useRecoveryCode(const std::string& code, std::function<void(bool)> done) {
  engine_.useRecoveryCode(code, std::move(done));
}
void EngineSyncControl::deleteAll(std::function<void(SyncDeletion)> done) {
  engine_.deleteAllInICloud(std::move(done));
}
void EngineSyncControl::showInFiles() { engine_.showInFinder(); }

// ---- Section ----

SyncSectionModel::SyncSectionModel(SyncControl& sync, HistoryStore* history, PackManager* packs, FilePanels* panels,
                                   QWidget* panelsOver)
    : sync_(sync), history_(history), packs_(packs), panels_(panels), panelsOver_(panelsOver) {
  // The observers capture a bare `this`, so each registration needs its matching removal in the
  // destructor.
  syncObserver_ = sync_.addObserver([this] { changed(); });
  if (history_)
    historyObserver_ = history_->addObserver([this](HistoryStore::Field field) {
      // Of the history store's fields only isEnabled feeds kindRows() and setSyncs(); the others
      // would cause needless refreshes.
      if (field == HistoryStore::Field::isEnabled) changed();
    });
  if (packs_)
    packsObserver_ = packs_->addObserver([this](PackField field) {
      // packagesOn decides whether the secrecy row shows, secrecyOff how its switch stands.
      if (field == PackField::packagesOn || field == PackField::secrecyOff) changed();
    });
}

SyncSectionModel::~SyncSectionModel() {
  sync_.removeObserver(syncObserver_);
  // The null checks mirror the constructor: an id is valid only where an observer was added.
  if (history_) history_->removeObserver(historyObserver_);
  if (packs_) packs_->removeObserver(packsObserver_);
}

void SyncSectionModel::changed() {
  if (onChange) onChange();
}

bool SyncSectionModel::isEnabled() const { return sync_.isEnabled(); }

void SyncSectionModel::setEnabled(bool on) {
  // Only switching on needs a folder; switching off goes straight to the engine.
  if (on && !sync_.folder()) {
    if (!panels_) {
      // Nothing changed in the engine, but the user's click has already moved the switch. The
      // report makes the view read isEnabled() again, which is still false.
      changed();  // the switch goes back to off
      return;
    }
    // life_ dies with the model and no other strong reference is taken, so an expired token means
    // that `this` is gone and must not be touched.
    std::weak_ptr<char> alive = life_;
    panels_->chooseFolder(panelsOver_, localized("Choose the folder that your file-sync program shares"),
                          [this, alive](std::optional<std::filesystem::path> chosen) {
                            if (alive.expired()) return;
                            if (!chosen) {
                              changed();  // the switch goes back to off
                              return;
                            }
                            // The folder goes in first, so the engine already has it when sync is
                            // switched on.
                            sync_.setFolder(*chosen);
                            sync_.setEnabled(true);
                            changed();
                          });
    changed();  // off until a folder is chosen
    return;
  }
  sync_.setEnabled(on);
  changed();
}

void SyncSectionModel::chooseFolder() {
  if (!panels_) return;
  std::weak_ptr<char> alive = life_;
  // Unlike in setEnabled(), a choice here only replaces the folder: it does not switch sync on,
  // and a cancelled dialog changes nothing. The view hears of the new folder through the engine's
  // observer.
  panels_->chooseFolder(panelsOver_, localized("Choose the folder that your file-sync program shares"),
                        [this, alive](std::optional<std::filesystem::path> chosen) {
                          if (!alive.expired() && chosen) sync_.setFolder(*chosen);
                        });
}

SyncSectionModel::StatusLine SyncSectionModel::statusLine(TimePoint now) const {
  const SyncStatus status = sync_.status();
  StatusLine line;
  switch (status.kind) {
    case SyncStatus::Case::synced:
      line.text = localized("Up to date") + " \u00B7 " + relativeDate(status.date, now);
      line.symbol = "checkmark.icloud";
      line.tone = Tone::success;
      break;
    case SyncStatus::Case::failed:
      line.text = status.message;
      line.symbol = "exclamationmark.triangle";
      line.tone = Tone::error;
      break;
    // Both cases show the spinner. The symbol stays empty and the tone normal, as StatusLine
    // starts out.
    case SyncStatus::Case::off:
    case SyncStatus::Case::syncing:
      line.text = localized("Syncing …");
      line.spinning = true;
      break;
    case SyncStatus::Case::unavailable:
      // One status, two causes: a chosen folder that can't be reached, or no folder at all. The
      // button is the same for both.
      line.text = sync_.folder() ? localized("The sync folder is not available. Check that it exists and that your "
                                             "file-sync program is running, or choose another.")
                                 : localized("Choose the folder that your file-sync program shares.");
      line.symbol = "exclamationmark.icloud";
      line.tone = Tone::warning;
      line.action = StatusAction::chooseFolder;
      line.actionTitle = localized("Choose Sync Folder …");
      break;
    case SyncStatus::Case::needsKey:
      line.text = localized(
          "The sync folder already has Talvenor data from another computer. Enter its recovery code to read it.");
      line.symbol = "key";
      line.tone = Tone::warning;
      line.action = StatusAction::enterCode;
      line.actionTitle = localized("Enter code …");
      break;
  }
  return line;
}

std::vector<SyncSectionModel::KindRow> SyncSectionModel::kindRows() const {
  using Kind = SyncControl::Kind;
  // History has to stay the last row, because the code below reaches it with rows.back(). The `on`
  // values here are placeholders until the loop fills them.
  std::vector<KindRow> rows = {
      {Kind::dictionary, localized("Dictionary and snippets"), {}, false, true, {}},
      {Kind::settings, localized("Settings and styles"), {}, false, true, {}},
      {Kind::statistics, localized("Statistics (numbers only)"), {}, false, true, {}},
      {Kind::notes, localized("Notes"), {}, false, true, {}},
      {Kind::history, localized("History"),
       localized("Contains your dictated texts. They are encrypted before they leave this computer. Applies to all "
                 "your computers."),
       false, true, {}},
  };
  // Read for history too, even if its row is then disabled.
  for (auto& row : rows) row.on = sync_.syncs(row.kind);
  if (history_ && !history_->isEnabled()) {
    // Shows the stored choice, which stays until history saving is back.
    rows.back().enabled = false;
    rows.back().warning = localized("Only available while \u201CSave history\u201D is on.");
  }
  return rows;
}

void SyncSectionModel::setSyncs(SyncControl::Kind kind, bool on) {
  // Matches the disabled row and keeps the stored history choice from being overwritten while
  // history saving is off. Without a history store there is no such limit.
  if (kind == SyncControl::Kind::history && history_ && !history_->isEnabled()) return;
  sync_.setSyncs(kind, on);
  changed();
}

bool SyncSectionModel::showsSecrecy() const { return packs_ && packs_->professionalPackageOn(); }
// Doesn't ask whether a professional package is on: with packs present and secrecyOff false it
// says true even then. showsSecrecy() decides whether the answer is shown.
bool SyncSectionModel::secrecyOn() const { return packs_ && !packs_->secrecyOff(); }

std::string SyncSectionModel::secrecyCaption() const {
  return secrecyOn() ? localized("On because Medical or Legal & Tax is on: history and notes stay on this computer. "
                                 "Turn it off if you are not bound by professional secrecy and want to sync them.")
                     : localized("Off on this computer: history and notes are kept and synced as without Medical or "
                                 "Legal & Tax.");
}

void SyncSectionModel::turnSecrecyOn() {
  if (!packs_) return;
  // The setting is changed before the pass is requested, so that the pass can already see it.
  // There is no direct changed(): the pack observer listens for secrecyOff.
  packs_->setSecrecyOff(false);
  sync_.syncNow();
}

void SyncSectionModel::confirmSecrecyOff() {
  if (!packs_) return;
  // Asks nothing itself: the caller must have the user's consent before calling.
  packs_->setSecrecyOff(true);
  sync_.syncNow();
}

std::vector<SyncSectionModel::DeviceRow> SyncSectionModel::deviceRows(TimePoint now) const {
  const auto devices = sync_.devices();
  std::vector<DeviceRow> rows;
  // One device alone gives no rows, so the list stays hidden; with two, both are listed, this
  // computer included.
  if (devices.size() < 2) return rows;
  for (const auto& d : devices)
    rows.push_back({d.isThisMac ? "laptopcomputer" : "desktopcomputer", d.name,
                    d.isThisMac ? localized("This computer") : relativeDate(d.updatedAt, now)});
  return rows;
}

bool SyncSectionModel::syncNowEnabled() const {
  const auto kind = sync_.status().kind;
  // A failed pass may be tried again by hand, and so may needsKey. Only a running pass and an
  // unreachable folder block the button.
  return kind != SyncStatus::Case::syncing && kind != SyncStatus::Case::unavailable;
}

void SyncSectionModel::syncNow() { sync_.syncNow(); }
bool SyncSectionModel::showsRecoveryCode() const { return sync_.recoveryCode().has_value(); }
bool SyncSectionModel::showsShowInFiles() const { return sync_.locationKnown(); }
void SyncSectionModel::showInFiles() { sync_.showInFiles(); }

void SyncSectionModel::deleteAll() {
  std::weak_ptr<char> alive = life_;
  sync_.deleteAll([this, alive](SyncDeletion outcome) {
    // The deletion may finish after the page has closed; then neither the toast nor the refresh
    // has a receiver.
    if (alive.expired()) return;
    if (outcome == SyncDeletion::noFolder && notify)
      notify(localized("Nothing was deleted: the sync folder is not available."));
    if (outcome == SyncDeletion::failed && notify)
      notify(localized("Not everything could be deleted: sync stays on."));
    // Reported for every outcome, since even a failed deletion may have altered what the section
    // shows.
    changed();
  });
}

// ---- Sheets ----

std::string RecoveryCodeModel::explanation() const {
  // The desktop's keyring stays on this computer: the code is the only way to the others.
  return localized("Enter this code on your other computers to read the synced data. Keep it safe, e.g. in your "
                   "password manager. Without it, the data in the sync folder cannot be decrypted.");
}

std::string RecoveryCodeModel::copyTitle() const { return copied_ ? localized("Copied") : localized("Copy"); }

void EnterCodeModel::setCode(std::string code) {
  code_ = std::move(code);
  if (onChange) onChange();
}

// A two-byte letter such as "ä" (C3 A4) counts once: C3 passes the mask, A4 does not. So 51 ASCII
// letters and one dash make 52 and enable the button, while 51 characters do not. A running check
// disables it whatever the length.
bool EnterCodeModel::useEnabled() const {
  // Characters, not bytes: every byte but a UTF-8 continuation starts one.
  const auto characters = std::count_if(code_.begin(), code_.end(),
                                        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  return !checking_ && characters >= kMinimumCharacters;
}

void EnterCodeModel::use(std::function<void()> accepted) {
  // Checked here as well as in the button, so a second call during a check, or one with too short
  // a text, does nothing.
  if (!useEnabled()) return;
  // Set before the engine is called: if the answer came at once, setting it afterwards would leave
  // the sheet checking for good.
  checking_ = true;
  if (onChange) onChange();
  // The callback shares the flag itself, so it outlives the model; the destructor sets it to
  // false.
  std::shared_ptr<bool> alive = alive_;
  sync_.useRecoveryCode(code_, [this, alive, accepted = std::move(accepted)](bool ok) {
    // A closed sheet lets the check finish in the engine all the same.
    if (!*alive) return;
    checking_ = false;
    // Never reset, so the error stays even through a later attempt.
    if (!ok) failed_ = true;
    if (onChange) onChange();
    // Comes last because `accepted` closes the sheet, which may take this model with it; no member
    // may be used after it.
    if (ok && accepted) accepted();
  });
}

}  // namespace talvenor
