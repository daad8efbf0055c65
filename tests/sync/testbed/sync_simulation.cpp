#include "sync_simulation.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "core/base/json_io.h"
#include "sync/record_merge.h"
#include "text/text.h"
#include "sync_computer.h"

namespace talvenor::testing {
namespace {

namespace fs = std::filesystem;

// One computer's copy of the shared folder, as its file-sync program keeps it.
struct Replica {
  fs::path root;                            // the chosen folder
  std::map<std::string, std::uint64_t> at;  // path below root → version held (0: none)
};

class Simulation {
 public:
  explicit Simulation(const SimulationOptions& o) : options_(o), random_(o.seed) {
    // Memory-backed when the system has it: the stores flush every write.
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string templ = base + "/talvenor-sim-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("no temporary folder");
    root_ = name.data();
    result_.seed = o.seed;
    const int n = o.computers > 0 ? o.computers : 3 + static_cast<int>(random_() % 3);
    result_.computers = n;
    now_ = fromReferenceDate(800000000);
    std::uniform_real_distribution<double> spread(-o.clockSpread, o.clockSpread);
    for (int i = 0; i < n; ++i) {
      offsets_.push_back(std::chrono::duration_cast<TimePoint::duration>(Seconds(i == 0 ? 0 : spread(random_))));
      Replica r;
      r.root = root_ / ("copy-" + std::to_string(i));
      fs::create_directories(r.root);
      replicas_.push_back(r);
      SyncComputer::Options c;
      c.deviceID = "PC-" + std::to_string(i);
      c.dataFolder = root_ / ("data-" + std::to_string(i));
      c.chosenFolder = r.root;
      c.now = now_ + offsets_.back();
      c.queue = &queue_;
      c.enableSync = false;
      computers_.push_back(std::make_unique<SyncComputer>(c));
      auto& pc = *computers_.back();
      pc.history().setRetention(HistoryRetention::forever);
      pc.engine().setSyncsHistory(true);
    }
  }

  ~Simulation() {
    computers_.clear();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  SimulationResult run() {
    setUp();
    for (int step = 0; step < options_.steps; ++step) {
      const int what = static_cast<int>(random_() % 100);
      if (what < 45) edit(pick());
      else if (what < 70) pass(pick());
      else if (what < 90) deliver(pick(), pick(), options_.copyChance);
      else advance(1 + random_() % 600);
    }
    // The edits stop: every copy is brought in step and every computer passes twice.
    for (int round = 0; round < 2; ++round) {
      advance(5);
      deliverEverywhere();
      for (size_t i = 0; i < computers_.size(); ++i) pass(i);
    }
    deliverEverywhere();
    compare();
    checkNothingLost();
    // One more pass each: nothing may change any more.
    advance(5);
    std::vector<std::string> before;
    for (size_t i = 0; i < computers_.size(); ++i) before.push_back(snapshot(i));
    for (size_t i = 0; i < computers_.size(); ++i) {
      pass(i);
      result_.filesWrittenAtTheEnd += computers_[i]->engine().lastWrittenCount();
      deliverEverywhere();
    }
    if (result_.filesWrittenAtTheEnd != 0)
      problem("the final passes wrote " + std::to_string(result_.filesWrittenAtTheEnd) + " files");
    for (size_t i = 0; i < computers_.size(); ++i)
      if (snapshot(i) != before[i]) problem("computer " + std::to_string(i) + " changed in the final pass");
    return result_;
  }

 private:
  size_t pick() { return static_cast<size_t>(random_() % computers_.size()); }
  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  SyncComputer& pc(size_t i) { return *computers_[i]; }
  void problem(const std::string& what) { result_.problems.push_back(what); }
  template <class... A>
  void trace(const A&... parts) {
    if (!options_.trace) return;
    std::ostringstream out;
    out << "[" << secondsSinceReferenceDate(now_) - 800000000 << "] ";
    (out << ... << parts);
    std::fprintf(stderr, "%s\n", out.str().c_str());
  }

  void advance(std::uint64_t seconds) {
    now_ += std::chrono::seconds(seconds);
    for (size_t i = 0; i < computers_.size(); ++i) pc(i).clock().set(now_ + offsets_[i]);
  }

  // The first computer makes the vault; the others receive the folder and
  // enter its recovery code.
  void setUp() {
    pc(0).engine().setEnabled(true);
    queue_.runReady();
    observe(0);
    const std::string code = SyncCrypto::recoveryCode(*pc(0).engine().key());
    deliverEverywhere();
    for (size_t i = 1; i < computers_.size(); ++i) {
      bool taken = false;
      pc(i).engine().useRecoveryCode(code, [&](bool ok) { taken = ok; });
      queue_.runReady();
      if (!taken) problem("computer " + std::to_string(i) + " refused the recovery code");
      pc(i).engine().setEnabled(true);
      queue_.runReady();
      observe(i);
    }
  }

  void pass(size_t i) {
    trace("PC-", i, " pass");
    pc(i).engine().syncNow();
    queue_.runReady();
    ++result_.passes;
    if (const char* watch = std::getenv("TALVENOR_SIM_WATCH")) {
      for (size_t k = 0; k < computers_.size(); ++k) {
        std::string line;
        for (const auto& h : pc(k).history().items())
          if (h.finalText.rfind(watch, 0) == 0)
            line += " has(" + h.finalText + " mod " + std::to_string(secondsSinceReferenceDate(h.modifiedAt) - 800000000) + ")";
        for (const auto& [id, at] : pc(k).engine().ledger().historyTombstones)
          for (const auto& [holder, h] : deletedHistory_)
            if (h.id.string() == id && h.finalText.rfind(watch, 0) == 0)
              line += " mark " + std::to_string(secondsSinceReferenceDate(at) - 800000000);
        trace("   PC-", k, line);
      }
    }
    if (pc(i).engine().status().kind != SyncStatus::Case::synced)
      problem("computer " + std::to_string(i) + " ended a pass with " + describe(pc(i).engine().status()));
    observe(i);
  }

  // Notes what a computer's own pass changed in its copy as new versions.
  void observe(size_t i) {
    Replica& r = replicas_[i];
    const fs::path base = r.root / "Talvenor";
    std::set<std::string> seen;
    std::error_code ec;
    if (fs::exists(base, ec))
      for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string rel = fs::relative(it->path(), r.root).string();
        seen.insert(rel);
        auto bytes = readWholeFile(it->path());
        auto held = r.at.find(rel);
        if (held != r.at.end() && blobs_[{rel, held->second}] == bytes) continue;
        const std::uint64_t v = ++versions_;
        blobs_[{rel, v}] = bytes;
        r.at[rel] = v;
      }
    for (auto& [rel, v] : r.at) {
      if (seen.count(rel) || !blobs_[{rel, v}]) continue;
      const std::uint64_t gone = ++versions_;
      blobs_[{rel, gone}] = std::nullopt;
      v = gone;
    }
  }

  // The file-sync program carries newer files (and removals) from one copy
  // to another, each with the given chance: what arrives is often only part
  // of what a pass wrote.
  void deliver(size_t from, size_t to, double chanceEach) {
    if (from == to) return;
    ++result_.deliveries;
    trace("deliver ", from, " -> ", to, " chance ", chanceEach);
    std::uniform_real_distribution<double> u(0, 1);
    Replica& src = replicas_[from];
    Replica& dst = replicas_[to];
    for (const auto& [rel, v] : src.at) {
      if (dst.at[rel] >= v || u(random_) >= chanceEach) continue;
      const auto& bytes = blobs_[{rel, v}];
      const fs::path target = dst.root / rel;
      std::error_code ec;
      if (bytes) writeFileAtomically(target, *bytes);
      else fs::remove(target, ec);
      dst.at[rel] = v;
    }
  }

  void deliverEverywhere() {
    for (int round = 0; round < 2; ++round)
      for (size_t a = 0; a < computers_.size(); ++a)
        for (size_t b = 0; b < computers_.size(); ++b) deliver(a, b, 1.0);
  }

  // ---- Edits ----

  std::string word() { return "w" + std::to_string(++words_); }
  // Identifiers from the seed, so that a seed always plays out the same.
  Uuid id() {
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return Uuid(bytes);
  }
  static std::string key(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : talvenor::text::lowercased(text.substr(first));
  }

  void edit(size_t i) {
    ++result_.edits;
    SyncComputer& c = pc(i);
    switch (random_() % 16) {
      case 0:
      case 1: {  // a new term, now and then one another computer has too
        std::string term = word();
        if (chance(15) && !allTerms_.empty()) {
          auto it = allTerms_.begin();
          std::advance(it, static_cast<long>(random_() % allTerms_.size()));
          term = chance(50) ? " " + *it : *it;
          for (auto& ch : term) ch = static_cast<char>(chance(50) ? std::toupper(ch) : ch);
        }
        DictionaryEntry e{id(), term, {word()}};
        allTerms_.insert(term);
        termOf_[e.id] = key(term);
        trace("PC-", i, " add term ", term, " ", e.id.string());
        c.store().editDictionary([&](auto& d) { d.push_back(e); });
        break;
      }
      case 2:
        if (!c.store().dictionary().empty())
          c.store().editDictionary([&](auto& d) { d[random_() % d.size()].aliases.push_back(word()); });
        break;
      case 3:
        if (!c.store().dictionary().empty()) {
          auto d = c.store().dictionary();
          size_t k = random_() % d.size();
          deleted_.insert(d[k].id);
          deletedKeys_.insert(key(d[k].term));
          trace("PC-", i, " delete term ", d[k].term, " ", d[k].id.string());
          deletedEntries_.push_back(d[k]);
          d.erase(d.begin() + static_cast<long>(k));
          c.store().setDictionary(d);
        }
        break;
      case 4:
        if (!deletedEntries_.empty()) {  // a backup brings an entry back
          const auto& e = deletedEntries_[random_() % deletedEntries_.size()];
          auto d = c.store().dictionary();
          if (std::none_of(d.begin(), d.end(), [&](const auto& x) { return x.id == e.id; })) {
            d.push_back(e);
            trace("PC-", i, " restore term ", e.term, " ", e.id.string());
            c.store().setDictionary(d);
          }
        }
        break;
      case 5: {
        std::string trigger = chance(15) && !allTriggers_.empty() ? *allTriggers_.begin() : word();
        Snippet s{id(), trigger, word()};
        allTriggers_.insert(trigger);
        triggerOf_[s.id] = trigger;
        c.store().editSnippets([&](auto& list) { list.push_back(s); });
        break;
      }
      case 6:
        if (!c.store().snippets().empty()) {
          if (chance(50)) {
            c.store().editSnippets([&](auto& list) { list[random_() % list.size()].expansion = word(); });
          } else {
            auto list = c.store().snippets();
            size_t k = random_() % list.size();
            deleted_.insert(list[k].id);
            deletedKeys_.insert("snippet " + key(list[k].trigger));
            list.erase(list.begin() + static_cast<long>(k));
            c.store().setSnippets(list);
          }
        }
        break;
      case 7:
      {
        Note n;
        n.id = id();
        n.text = "note " + word();
        n.createdAt = n.modifiedAt = c.clock().now();
        n.deviceID = c.id();
        notesCreated_.insert(n.id);
        c.notes().merge({n});
      }
        break;
      case 8:
        if (!c.notes().notes().empty()) {
          Note n = c.notes().notes()[random_() % c.notes().notes().size()];
          if (chance(60)) {
            n.text += " " + word();
            c.notes().update(n);
          } else {
            deleted_.insert(n.id);
            deletedNotes_.push_back(n);
            c.notes().deleteNotes({n.id});
          }
        }
        break;
      case 9:
        if (!deletedNotes_.empty()) c.notes().merge({deletedNotes_[random_() % deletedNotes_.size()]});
        break;
      case 10:
      case 11: {
        HistoryItem h;
        h.id = id();
        h.date = h.modifiedAt = c.clock().now();
        h.finalText = h.rawText = "dictation " + word();
        h.appName = "Mail";
        h.deviceID = c.id();
        historyCreated_.insert(h.id);
        trace("PC-", i, " add history ", h.finalText, " ", h.id.string());
        c.history().add(h);
        break;
      }
      case 12:
        if (!c.history().items().empty()) {
          HistoryItem h = c.history().items()[random_() % c.history().items().size()];
          if (chance(50)) {
            h.finalText += " " + word();
            trace("PC-", i, " edit history ", h.finalText, " ", h.id.string());
            c.history().update(h);
          } else {
            deleted_.insert(h.id);
            trace("PC-", i, " delete history ", h.finalText, " ", h.id.string());
            deletedHistory_.push_back({i, h});
            c.history().deleteItems({h.id});
          }
        }
        break;
      case 13:
        if (!deletedHistory_.empty()) {  // a backup of a computer that held the item brings it back
          const auto& [holder, h] = deletedHistory_[random_() % deletedHistory_.size()];
          SyncComputer& c = pc(holder);
          auto items = c.history().items();
          if (std::none_of(items.begin(), items.end(), [&](const auto& x) { return x.id == h.id; })) {
            items.push_back(h);
            trace("PC-", holder, " restore history ", h.finalText, " ", h.id.string());
            c.history().replaceAll(items);
          }
        }
        break;
      case 14: {
        DictationStatsEvent e;
        e.date = c.clock().now();
        e.words = 1 + static_cast<std::int64_t>(random_() % 50);
        e.app = chance(50) ? "org.kde.kate" : "firefox";
        c.stats().record(e);
        break;
      }
      case 15:
        switch (random_() % 4) {
          case 0: c.store().setLanguage(chance(50) ? RecognitionLanguage::de : RecognitionLanguage::en); break;
          case 1: c.store().setPlaySounds(chance(50)); break;
          case 2: c.stats().setTypingWPM(20 + static_cast<std::int64_t>(random_() % 60)); break;
          default:
            c.store().editStyleLevels([&](auto& levels) {
              levels["email"] = chance(50) ? StyleLevel::formal : StyleLevel::casual;
            });
        }
        if (chance(5)) {
          trace("PC-", i, " loses its ledger");
          c.loseLedger();
        }
        break;
    }
  }

  // ---- Checks ----

  static TimePoint sec(TimePoint t) { return wholeSeconds(t); }

  // Everything that must be equal between computers, in a fixed form.
  std::string snapshot(size_t i) {
    SyncComputer& c = pc(i);
    std::ostringstream out;
    auto dictionary = c.store().dictionary();
    std::sort(dictionary.begin(), dictionary.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    out << "dictionary " << toJson(dictionary).dump() << "\n";
    auto snippets = c.store().snippets();
    std::sort(snippets.begin(), snippets.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    out << "snippets " << toJson(snippets).dump() << "\n";
    auto notes = c.notes().notes();
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (auto n : notes) {
      n.createdAt = sec(n.createdAt);
      n.modifiedAt = sec(n.modifiedAt);
      out << "note " << noteToJson(n, DateForm::iso8601).dump() << "\n";
    }
    auto history = c.history().items();
    std::sort(history.begin(), history.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const auto& h : history) out << "history " << historyItemToJson(h, DateForm::iso8601).dump() << "\n";
    std::map<std::string, DeviceStats> stats = c.stats().remote();
    stats[c.stats().local().deviceID] = c.stats().local();
    for (const auto& [id, s] : stats) out << "stats " << deviceStatsToJson(s).dump() << "\n";
    out << "settings " << toJson(SyncedSettings::capture(c.store(), c.history(), c.stats())).dump() << "\n";
    return out.str();
  }

  void compare() {
    const std::string first = snapshot(0);
    for (size_t i = 1; i < computers_.size(); ++i) {
      const std::string other = snapshot(i);
      if (other == first) continue;
      std::istringstream a(first), b(other);
      std::string la, lb;
      while (true) {
        bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) break;
        if (la != lb || ga != gb) {
          problem("computer " + std::to_string(i) + " differs from computer 0: " + (ga ? la : "(nothing)") +
                  "  <>  " + (gb ? lb : "(nothing)"));
          break;
        }
      }
    }
  }

  void checkNothingLost() {
    SyncComputer& c = pc(0);
    // Entries of one term fold into one: deleting that one deletes the term.
    std::set<std::string> keys;
    for (const auto& e : c.store().dictionary()) keys.insert(key(e.term));
    for (const auto& [entry, k] : termOf_)
      if (!deleted_.count(entry) && !deletedKeys_.count(k) && !keys.count(k))
        problem("the term of dictionary entry " + entry.string() + " was lost");
    std::set<std::string> triggers;
    for (const auto& s : c.store().snippets()) triggers.insert(key(s.trigger));
    for (const auto& [snippet, trigger] : triggerOf_)
      if (!deleted_.count(snippet) && !deletedKeys_.count("snippet " + key(trigger)) && !triggers.count(key(trigger)))
        problem("the trigger of snippet " + snippet.string() + " was lost");
    std::set<Uuid> notes, history;
    for (const auto& n : c.notes().notes()) notes.insert(n.id);
    for (const auto& h : c.history().items()) history.insert(h.id);
    for (const auto& id : notesCreated_)
      if (!deleted_.count(id) && !notes.count(id)) problem("note " + id.string() + " was lost");
    for (const auto& id : historyCreated_)
      if (!deleted_.count(id) && !history.count(id)) problem("history item " + id.string() + " was lost");
  }

  SimulationOptions options_;
  std::mt19937_64 random_;
  fs::path root_;
  TimePoint now_;
  ManualQueue queue_;
  std::vector<TimePoint::duration> offsets_;
  std::vector<Replica> replicas_;
  std::vector<std::unique_ptr<SyncComputer>> computers_;
  std::map<std::pair<std::string, std::uint64_t>, std::optional<std::string>> blobs_;
  std::uint64_t versions_ = 0;
  SimulationResult result_;
  int words_ = 0;
  std::set<std::string> allTerms_, allTriggers_;
  std::map<Uuid, std::string> termOf_, triggerOf_;
  std::set<Uuid> deleted_;
  std::set<std::string> deletedKeys_;
  std::vector<DictionaryEntry> deletedEntries_;
  std::vector<Note> deletedNotes_;
  std::vector<std::pair<size_t, HistoryItem>> deletedHistory_;
  std::set<Uuid> notesCreated_, historyCreated_;
};

}  // namespace

SimulationResult runSyncSimulation(const SimulationOptions& options) {
  Simulation simulation(options);
  return simulation.run();
}

}  // namespace talvenor::testing
