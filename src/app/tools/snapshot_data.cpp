// Fills the program's data folder with a realistic week for the pictures of
// scripts/snapshots.sh: dictations in several applications with their
// statistics, notes, dictionary entries, snippets, the coding package with a
// project. Everything goes through the real stores, so the files have their
// real form. Run it with HOME and the XDG folders pointing at a scratch folder.
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/record_stores.h"
#include "core/base/clock.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "core/settings/personalization_store.h"
#include "corrections/suggestion_store.h"
#include "packs/coding_projects.h"
#include "packs/pack_manager.h"
#include "packs/project_store.h"
#include "sync/sync_documents.h"
#include "sync/sync_engine.h"
#include "sync/sync_folder.h"
#include "sync/sync_keys.h"
#include "text/text.h"

using namespace talvenor;
using namespace std::chrono;

namespace {

struct Dictation {
  int daysAgo;
  int minuteOfDay;
  const char* app;
  const char* bundle;
  const char* category;
  const char* language;
  const char* raw;
  const char* text;
};

// A week of dictations, newest first within each day.
const Dictation kDictations[] = {
    {0, 9 * 60 + 12, "Thunderbird", "org.mozilla.Thunderbird", "email", "en",
     "hi anna thanks for the update i will review the draft by thursday and send comments",
     "Hi Anna,\n\nthanks for the update. I will review the draft by Thursday and send comments."},
    {0, 9 * 60 + 40, "Slack", "com.slack.Slack", "messaging", "en", "sounds good lets meet at three",
     "Sounds good, let's meet at three."},
    {0, 10 * 60 + 5, "Visual Studio Code", "code", "coding", "en",
     "add a null check before calling parse config", "Add a null check before calling parseConfig."},
    {0, 11 * 60 + 30, "Terminal", "org.gnome.Terminal", "terminal", "en", "git status", "git status"},
    {1, 8 * 60 + 55, "Thunderbird", "org.mozilla.Thunderbird", "email", "de",
     "hallo herr berger vielen dank für ihre nachricht ich melde mich morgen",
     "Hallo Herr Berger,\n\nvielen Dank für Ihre Nachricht. Ich melde mich morgen."},
    {1, 14 * 60 + 20, "LibreOffice Writer", "libreoffice-writer", "documents", "en",
     "the patient was given five hundred milligrams of amoxicillin three times a day",
     "The patient was given 500 mg of amoxicillin three times a day."},
    {1, 16 * 60, "Firefox", "firefox", "browser", "en", "best hiking trails near innsbruck",
     "best hiking trails near Innsbruck"},
    {2, 10 * 60 + 15, "Slack", "com.slack.Slack", "messaging", "de", "bin in fünf minuten da",
     "Bin in fünf Minuten da."},
    {2, 13 * 60 + 45, "Visual Studio Code", "code", "coding", "en",
     "rename the function fetch user to load user profile", "Rename the function fetchUser to loadUserProfile."},
    {2, 17 * 60 + 5, "Thunderbird", "org.mozilla.Thunderbird", "email", "en",
     "dear team the release is planned for december eighteenth",
     "Dear team,\n\nthe release is planned for December 18th."},
    {3, 9 * 60 + 30, "LibreOffice Writer", "libreoffice-writer", "documents", "de",
     "gemäß paragraph dreizehn absatz zwei bgb", "Gemäß § 13 Abs. 2 BGB"},
    {3, 15 * 60 + 10, "Signal", "org.signal.Signal", "messaging", "en", "happy birthday have a great day",
     "Happy birthday! Have a great day."},
    {4, 11 * 60, "Visual Studio Code", "code", "coding", "en", "todo handle the timeout case",
     "TODO: handle the timeout case."},
    {4, 16 * 60 + 30, "Thunderbird", "org.mozilla.Thunderbird", "email", "en",
     "thanks marco the invoice is attached", "Thanks, Marco. The invoice is attached."},
    {5, 10 * 60 + 20, "Firefox", "firefox", "browser", "de", "wetter münchen wochenende",
     "Wetter München Wochenende"},
    {6, 9 * 60, "Slack", "com.slack.Slack", "messaging", "en", "good morning everyone", "Good morning, everyone!"},
};

Uuid uuidFor(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "6F1C2A3B-0000-4000-8000-%012d", n);
  return *Uuid::parse(text);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Talvenor");
  SystemWallClock wall;
  SystemMonotonicClock mono;
  QtMainQueue queue;
  SettingsFile settings(SettingsFile::defaultPath());
  const auto directory = PersonalizationStore::defaultDirectory();
  std::filesystem::create_directories(directory);

  // Today at midnight, local time, as the reference of the week.
  const auto now = wall.now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  const auto midnight = system_clock::from_time_t(std::mktime(&local));

  {
    RecordStores stores = RecordStores::open(settings, directory, wall);
    std::vector<HistoryItem> items;
    int n = 0;
    for (const auto& d : kDictations) {
      HistoryItem item;
      item.id = uuidFor(++n);
      item.date = midnight - hours(24 * d.daysAgo) + minutes(d.minuteOfDay);
      if (item.date > now) item.date = now - minutes(5 * n);
      item.rawText = d.raw;
      item.finalText = d.text;
      item.appName = d.app;
      item.bundleID = d.bundle;
      item.category = d.category;
      item.languageCode = d.language;
      const auto words = static_cast<std::int64_t>(text::words(d.text).size());
      item.audioSeconds = 0.45 * static_cast<double>(words) + 0.8;
      item.transcribeMs = 180 + 9 * words;
      item.usedLLM = std::string(d.raw) != d.text;
      item.cleanupMs = item.usedLLM ? 420 + 11 * words : 0;
      if (item.usedLLM) item.backend = "local";
      item.aiChangedWords = item.usedLLM ? std::max<std::int64_t>(1, words / 4) : 0;
      item.dictionaryHits = std::string(d.text).find("Innsbruck") != std::string::npos ? 1 : 0;
      item.modifiedAt = item.date;
      items.push_back(item);

      DictationStatsEvent event;
      event.date = item.date;
      event.words = words;
      event.audioSeconds = item.audioSeconds;
      event.transcribeMs = item.transcribeMs;
      event.cleanupMs = item.cleanupMs;
      event.aiChangedWords = item.aiChangedWords;
      event.dictionaryHits = item.dictionaryHits;
      event.app = d.bundle;
      event.appName = d.app;
      stores.stats->record(event);
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
    stores.history->replaceAll(items);
    stores.history->save();
    stores.history->waitForWrites();

    std::vector<Note> notes;
    const std::vector<std::pair<int, std::string>> noteTexts = {
        {0, "Call the lab about the test results\nAsk for the PDF, not the fax."},
        {1, "Einkaufsliste\nMilch, Brot, Äpfel, Kaffee"},
        {3, "Release checklist\n- update the changelog\n- tag 0.1.0\n- announce in #general"},
        {5, "Ideas for the talk: privacy first, dictation offline, numbers in medical text."},
    };
    int m = 100;
    for (const auto& [days, text] : noteTexts) {
      Note note;
      note.id = uuidFor(++m);
      note.text = text;
      note.createdAt = midnight - hours(24 * days) + hours(12);
      if (note.createdAt > now) note.createdAt = now - minutes(30);
      note.modifiedAt = note.createdAt;
      notes.push_back(note);
    }
    notes.front().summary = "Ask the lab for the test results as a PDF.";
    notes.front().summaryAt = notes.front().createdAt + minutes(2);
    stores.notes->setNotes(notes);
    stores.notes->save();
    stores.stats->save();
  }

  {
    PersonalizationStore store(settings, directory);
    std::vector<DictionaryEntry> dictionary;
    for (const auto& [term, aliases] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Innsbruck", {"inns brook"}},
             {"Talvenor", {"tal venor", "talvenor"}},
             {"Kubernetes", {"cooper netties"}},
             {"Amoxicillin", {}},
             {"Dr. Okonkwo", {"doctor okonkwo"}},
             {"PostgreSQL", {"postgres q l"}},
             {"Müller-Lüdenscheidt", {}},
             {"parseConfig", {"parse config"}}}) {
      DictionaryEntry entry;
      entry.term = term;
      entry.aliases = aliases;
      dictionary.push_back(entry);
    }
    store.setDictionary(dictionary);
    std::vector<Snippet> snippets;
    for (const auto& [trigger, expansion] : std::vector<std::pair<std::string, std::string>>{
             {"my address", "Anna Berger\nLindenstraße 12\n6020 Innsbruck"},
             {"kind regards", "Kind regards,\nAnna"},
             {"mfg", "Mit freundlichen Grüßen\nAnna Berger"},
             {"zoom link", "https://example.com/j/4815162342"}}) {
      Snippet snippet;
      snippet.trigger = trigger;
      snippet.expansion = expansion;
      snippets.push_back(snippet);
    }
    store.setSnippets(snippets);
    // The settings pages: two shortcuts, a chosen microphone that is not
    // plugged in with a fallback, an own instruction for e-mails.
    store.setShortcuts({{ShortcutAction::quickHistory, KeyShortcut{4, 0x1800, "H"}},
                        {ShortcutAction::pasteLast, KeyShortcut{9, 0x1800, "V"}}});
    store.setInputDeviceUID(std::string("alsa_input.usb-Podcast_Pro-00.analog-stereo"));
    store.setInputDeviceName(std::string("Podcast Pro USB"));
    store.setFallbackInputs({{"alsa_input.usb-Blue_Yeti-00.analog-stereo", "Yeti Stereo Microphone"}});
    CategoryOptions email;
    email.customStyle = "End every email with: Kind regards, Anna";
    store.setCategoryOptions({{"email", email}});
    // Three corrections learnt from dictations, one seen twice, for the dictionary page's box.
    SuggestionStore suggestions(directory, wall);
    suggestions.add("Grafana", "graph ana", "Firefox", store.dictionary());
    suggestions.add("Prometheus", "pro me theus", "Konsole", store.dictionary());
    suggestions.add("Prometheus", "pro me theus", "Konsole", store.dictionary());
    suggestions.add("Zell am See", "cell am see", "Thunderbird", store.dictionary());
  }

  {
    PackManager packs(PackManager::programSetup(settings, queue));
    packs.setPackage("coding", true);
  }

  const char* home = std::getenv("HOME");
  // The folder a file-sync program shares, for the data page with sync on
  // (TALVENOR_SYNC=1); sync itself stays off until then.
  const std::filesystem::path shared = std::filesystem::path(home ? home : "/tmp") / "Nextcloud";
  std::filesystem::create_directories(shared);
  settings.set(kSyncFolderSettingKey, shared.string());
  // Its vault, sealed with the key in TALVENOR_SYNC_KEYFILE, which the
  // script sets for every picture: pictures taken side by side share one key.
  if (const auto& keyFile = SyncKeyStore::keyFileFromEnvironment()) {
    const SyncCrypto::Key key = SyncCrypto::randomKey();
    writePrivateFileAtomically(*keyFile, std::string(key.begin(), key.end()), nullptr);
    Vault vault;
    vault.createdAt = wholeSeconds(now);
    vault.keyID = SyncCrypto::keyIdentifier(key);
    vault.check = SyncCrypto::sealSyncFile(SyncEngine::kCheckConstant, key);
    std::filesystem::create_directories(shared / kSyncSubfolder);
    writeVault(vault, shared / kSyncSubfolder);
    // A second computer that synced two hours ago, so that the device list
    // shows more than this one.
    DeviceProfile office;
    office.deviceID = "8D3F6B0A-2C41-4E7B-9A15-0F6E2D9C7B34";
    office.deviceName = "Office desktop";
    office.appVersion = "1.4.2";
    office.updatedAt = wholeSeconds(now - std::chrono::hours(2));
    writeSyncFiles({{kProfileFile, encodeSyncFile(office)}}, {}, key, shared / kSyncSubfolder, office.deviceID);
  }

  // A small project for the coding page; its scan runs on the event loop.
  const std::filesystem::path project = std::filesystem::path(home ? home : "/tmp") / "Projects" / "weather-station";
  std::filesystem::create_directories(project / "src");
  std::ofstream(project / "README.md") << "# Weather station\n\nReads the sensors and posts the readings.\n";
  std::ofstream(project / "src" / "sensor_reader.py") << "def read_temperature(sensor_id):\n    return 21.5\n";
  std::ofstream(project / "src" / "upload_client.py") << "class UploadClient:\n    pass\n";
  auto coding = CodingProjects::forProgram(queue, mono, wall);
  coding->store().addProject(project, true);
  QTimer::singleShot(1500, &app, [] { QCoreApplication::quit(); });
  app.exec();
  std::cout << "snapshot data written to " << directory.string() << std::endl;
  return 0;
}
