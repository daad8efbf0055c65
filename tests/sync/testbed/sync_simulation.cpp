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

#include <sys/stat.h>

#include "core/base/json_io.h"
#include "sync/record_merge.h"
#include "text/text.h"
#include "sync_computer.h"

namespace talvenor::testing {
namespace {

namespace fs = std::filesystem;

enum class Kind { dictionary, snippets, notes, history };
constexpr std::array<Kind, 4> kKinds{Kind::dictionary, Kind::snippets, Kind::notes, Kind::history};

const char* nameOf(Kind k) {
  switch (k) {
    case Kind::dictionary: return "dictionary entry";
    case Kind::snippets: return "snippet";
    case Kind::notes: return "note";
    case Kind::history: return "history item";
  }
  return "";
}

// The last thing the user did to one item. It was informed when the computer
// that did it held the item's latest version (or, for a restore, had made the
// deletion it undoes): such a change must hold everywhere at the end.
struct LastChange {
  Kind kind = Kind::dictionary;
  bool live = true;
  std::string content;  // what the item reads as after the change
  size_t by = 0;
  bool informed = true;
  bool restore = false;
};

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
    freshLedger_.assign(computers_.size(), false);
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
      if (what < 44) edit(pick());
      else if (what < 68) pass(pick());
      else if (what < 88) deliver(pick(), pick(), options_.copyChance);
      else if (what < 97) advance(1 + random_() % 600);
      else mishap();
    }
    // The user works with every store that could not be read; then the edits
    // stop, every copy is brought in step and every computer passes three
    // times: a file damaged at the end is written again by its computer in
    // the first round, read by the others in the second, and what they
    // decide on reading it (a restored dictation) travels in the third.
    for (size_t i = 0; i < computers_.size(); ++i)
      for (Kind k : unreadableKinds(i)) create(i, k);
    for (int round = 0; round < 3; ++round) {
      advance(5);
      deliverEverywhere();
      for (size_t i = 0; i < computers_.size(); ++i) pass(i);
    }
    deliverEverywhere();
    compare();
    checkNothingLost();
    checkLastChanges();
    checkStatus();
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
    // Now and then a computer sets up sync before the folders meet, with a
    // key of its own: the first computer's vault wins, its files stay, and it
    // takes the first computer's key by the recovery code below.
    for (size_t i = 1; i < computers_.size(); ++i) {
      if (!chance(30)) continue;
      trace("PC-", i, " sets up sync alone");
      ++result_.ownVaults;
      create(i, Kind::dictionary);
      pc(i).engine().setEnabled(true);
      queue_.runReady();
      observe(i);
      std::error_code ec;
      fs::remove(replicas_[i].root / "Talvenor" / "vault.json", ec);
      replicas_[i].at.erase("Talvenor/vault.json");
    }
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
    // Damaged or foreign files may stand in the folder for a while: the
    // status is checked once everything is in step.
    if (pc(i).engine().status().kind == SyncStatus::Case::synced) freshLedger_[i] = false;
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

  // ---- Mishaps ----

  void mishap() {
    ++result_.mishaps;
    switch (random_() % 4) {
      case 0: damageStore(pick()); break;
      case 1: damageFile(pick()); break;
      case 2: strangeFile(pick()); break;
      default: longTimePasses(); break;
    }
  }

  static fs::path storeFile(Kind k) {
    switch (k) {
      case Kind::dictionary: return "dictionary.json";
      case Kind::snippets: return "snippets.json";
      case Kind::notes: return "notes.json";
      case Kind::history: return "history.json";
    }
    return {};
  }

  // The program starts with one store file that cannot be decoded. What only
  // this computer held stays in that file, out of sync's reach; what it did
  // last to an item may be lost with it.
  //
  // Not a store while the file of this computer that carries its kind is
  // damaged and not yet written again (a history file; the profile for the
  // dictionary and snippets; the notes file): the other order of what
  // damageFile leaves alone. What only this computer held would be lost twice
  // over, in the store and in the only file that carries it.
  void damageStore(size_t i) {
    const Kind k = kKinds[random_() % kKinds.size()];
    const auto held = unreadableKinds(i);
    if (std::find(held.begin(), held.end(), k) != held.end()) return;
    if (ownFileDamaged(i, k)) return;
    trace("PC-", i, " starts with an unreadable ", storeFile(k).string());
    for (const auto& [id, content] : contents(i, k)) {
      bool elsewhere = false;
      for (size_t o = 0; o < computers_.size(); ++o)
        if (o != i && contents(o, k).count(id)) elsewhere = true;
      if (!elsewhere) setAside_.insert(id);
    }
    for (const auto& [id, last] : last_)
      if (last.kind == k && last.by == i) uncertain_.insert(id);
    pc(i).history().waitForWrites();
    pc(i).notes().waitForWrites();
    writeFileAtomically(pc(i).dataFolder() / storeFile(k), k == Kind::dictionary ? R"([{"term": 5}])" : R"([{"id": 5}])");
    pc(i).restart();
  }

  bool onlyCopy(const fs::path& file) {
    const std::string device = file.parent_path().filename().string();
    const std::string name = file.filename().string();
    for (size_t i = 0; i < computers_.size(); ++i) {
      if (pc(i).id() != device) continue;
      const auto held = unreadableKinds(i);
      auto holds = [&](Kind k) { return std::find(held.begin(), held.end(), k) != held.end(); };
      if (holds(Kind::history) && isHistoryFileName(name)) return true;
      if ((holds(Kind::dictionary) || holds(Kind::snippets)) && name == kProfileFile) return true;
    }
    return false;
  }

  // Whether one of computer i's files that carry kind k is damaged in the
  // newest version any copy holds, that is, not written again since.
  bool ownFileDamaged(size_t i, Kind k) {
    const std::string folder = "Talvenor/devices/" + pc(i).id() + "/";
    auto carries = [&](const std::string& name) {
      switch (k) {
        case Kind::history: return isHistoryFileName(name);
        case Kind::notes: return name == kNotesFile;
        default: return name == kProfileFile;
      }
    };
    for (const auto& [rel, version] : damaged_) {
      if (rel.rfind(folder, 0) != 0 || !carries(fs::path(rel).filename().string())) continue;
      std::uint64_t newest = 0;
      for (const auto& r : replicas_)
        if (auto it = r.at.find(rel); it != r.at.end()) newest = std::max(newest, it->second);
      if (newest == version) return true;
    }
    return false;
  }

  std::vector<Kind> unreadableKinds(size_t i) {
    std::vector<Kind> out;
    if (pc(i).store().dictionaryUnreadable()) out.push_back(Kind::dictionary);
    if (pc(i).store().snippetsUnreadable()) out.push_back(Kind::snippets);
    if (pc(i).notes().fileUnreadable()) out.push_back(Kind::notes);
    if (pc(i).history().fileUnreadable()) out.push_back(Kind::history);
    return out;
  }

  // A file of some computer in one copy is cut short, overwritten or sealed
  // with a foreign key; the file-sync program carries it on.
  //
  // Not the files that are the only copy of a store that cannot be read (its
  // computer's history files, or profile for the dictionary and snippets):
  // that loses the same data twice over, and no computer can build it again.
  void damageFile(size_t r) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(replicas_[r].root / "Talvenor" / "devices", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file() && it->path().extension() == ".tlvenc" && !onlyCopy(it->path()))
        files.push_back(it->path());
    if (files.empty()) return;
    const fs::path file = files[random_() % files.size()];
    trace("copy ", r, ": ", fs::relative(file, replicas_[r].root).string(), " damaged");
    switch (random_() % 3) {
      case 0: fs::resize_file(file, 20, ec); break;
      case 1: writeFileAtomically(file, "TLV1 this was not written by Talvenor at all"); break;
      default: {
        SyncCrypto::Key foreign{};
        for (auto& b : foreign) b = static_cast<std::uint8_t>(random_());
        writeFileAtomically(file, SyncCrypto::sealSyncFile("{}", foreign));
      }
    }
    observe(r);
    const std::string rel = fs::relative(file, replicas_[r].root).string();
    damaged_[rel] = replicas_[r].at[rel];
  }

  // A link into an endless device or a FIFO in one copy, under a name that
  // no computer writes; it stays there.
  void strangeFile(size_t r) {
    const fs::path devices = replicas_[r].root / "Talvenor" / "devices";
    const size_t other = pick();
    const fs::path folder = other == r ? devices / ("JUNK-" + std::to_string(++junk_)) : devices / pc(other).id();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (chance(50)) {
      trace("copy ", r, ": a link in ", folder.filename().string());
      fs::create_symlink("/dev/zero", folder / ("history-1999-0" + std::to_string(1 + junk_++ % 9) + ".tlvenc"), ec);
    } else {
      trace("copy ", r, ": a FIFO in ", folder.filename().string());
      const fs::path name = other == r ? folder / "profile.tlvenc" : folder / "history-1998-01.tlvenc";
      ::mkfifo(name.c_str(), 0600);
    }
  }

  // Everything comes in step, then more than 90 days pass: deletions expire.
  void longTimePasses() {
    trace("91 days pass");
    for (int round = 0; round < 2; ++round) {
      deliverEverywhere();
      for (size_t i = 0; i < computers_.size(); ++i) pass(i);
    }
    deliverEverywhere();
    settle();
    advance(91 * 24 * 3600);
  }

  // Everything is in step: what every computer holds is each item's latest version.
  void settle() {
    for (auto& [id, last] : last_) {
      if (last.informed) continue;
      const auto first = contentOn(0, last.kind, id);
      bool same = true;
      for (size_t i = 1; i < computers_.size(); ++i) same = same && contentOn(i, last.kind, id) == first;
      if (same) last = LastChange{last.kind, first.has_value(), first.value_or(""), computers_.size(), true, false};
    }
  }

  // ---- What the user did, item by item ----

  std::map<Uuid, std::string> contents(size_t i, Kind k) {
    std::map<Uuid, std::string> out;
    SyncComputer& c = pc(i);
    switch (k) {
      case Kind::dictionary:
        for (const auto& e : c.store().dictionary()) {
          std::string text = e.term + "|";
          for (const auto& a : e.aliases) text += a + ",";
          out[e.id] = text;
        }
        break;
      case Kind::snippets:
        for (const auto& sn : c.store().snippets()) out[sn.id] = sn.trigger + "|" + sn.expansion;
        break;
      case Kind::notes:
        for (const auto& n : c.notes().notes()) out[n.id] = n.text;
        break;
      case Kind::history:
        for (const auto& h : c.history().items()) out[h.id] = h.finalText;
        break;
    }
    return out;
  }
  std::optional<std::string> contentOn(size_t i, Kind k, const Uuid& id) {
    auto all = contents(i, k);
    auto it = all.find(id);
    return it == all.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

  // Call before the change: whether computer `i` held the latest version.
  bool holdsLatest(size_t i, Kind k, const Uuid& id) {
    auto it = last_.find(id);
    // After a change made without the latest version, two versions are about:
    // nobody holds "the" latest one until everything is in step again.
    if (it == last_.end() || !it->second.live || !it->second.informed || freshLedger_[i]) return false;
    // After a restore, old copies elsewhere read the same: only the restorer knows.
    if (it->second.restore && it->second.by != i) return false;
    return contentOn(i, k, id) == it->second.content;
  }
  void changed(size_t i, Kind k, const Uuid& id, bool informed) {
    if (const char* watch = std::getenv("TALVENOR_SIM_WATCH"); watch && id.string().rfind(watch, 0) == 0)
      trace("  watched: ", contentOn(i, k, id).value_or("(none)"));
    last_[id] = LastChange{k, true, contentOn(i, k, id).value_or(""), i, informed, false};
  }
  void removed(size_t i, Kind k, const Uuid& id, bool informed) { last_[id] = LastChange{k, false, "", i, informed, false}; }
  void restoredBy(size_t i, Kind k, const Uuid& id) {
    auto it = last_.find(id);
    const bool informed = it != last_.end() && !it->second.live && it->second.by == i && it->second.informed &&
                          !freshLedger_[i];
    last_[id] = LastChange{k, true, contentOn(i, k, id).value_or(""), i, informed, true};
  }

  // A new item of one kind (also what the user does with a store that could not be read).
  void create(size_t i, Kind k) {
    SyncComputer& c = pc(i);
    switch (k) {
      case Kind::dictionary: {
        DictionaryEntry e{id(), word(), {word()}};
        allTerms_.insert(e.term);
        termOf_[e.id] = key(e.term);
        c.store().editDictionary([&](auto& d) { d.push_back(e); });
        changed(i, k, e.id, true);
        break;
      }
      case Kind::snippets: {
        Snippet sn{id(), word(), word()};
        allTriggers_.insert(sn.trigger);
        triggerOf_[sn.id] = sn.trigger;
        trace("PC-", i, " add snippet ", sn.trigger, " ", sn.id.string());
        c.store().editSnippets([&](auto& list) { list.push_back(sn); });
        changed(i, k, sn.id, true);
        break;
      }
      case Kind::notes: {
        Note n;
        n.id = id();
        n.text = "note " + word();
        n.createdAt = n.modifiedAt = c.clock().now();
        n.deviceID = c.id();
        notesCreated_.insert(n.id);
        trace("PC-", i, " add note ", n.text, " ", n.id.string());
        c.notes().merge({n});
        changed(i, k, n.id, true);
        break;
      }
      case Kind::history: {
        HistoryItem h;
        h.id = id();
        h.date = h.modifiedAt = c.clock().now();
        h.finalText = h.rawText = "dictation " + word();
        h.appName = "Mail";
        h.deviceID = c.id();
        historyCreated_.insert(h.id);
        c.history().add(h);
        changed(i, k, h.id, true);
        break;
      }
    }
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
        if (!chance(15) || allTerms_.empty()) {
          create(i, Kind::dictionary);
          break;
        }
        auto it = allTerms_.begin();
        std::advance(it, static_cast<long>(random_() % allTerms_.size()));
        std::string term = chance(50) ? " " + *it : *it;
        for (auto& ch : term) ch = static_cast<char>(chance(50) ? std::toupper(ch) : ch);
        DictionaryEntry e{id(), term, {word()}};
        allTerms_.insert(term);
        termOf_[e.id] = key(term);
        trace("PC-", i, " add term ", term, " ", e.id.string());
        c.store().editDictionary([&](auto& d) { d.push_back(e); });
        changed(i, Kind::dictionary, e.id, true);
        break;
      }
      case 2:
        if (!c.store().dictionary().empty()) {
          const Uuid target = c.store().dictionary()[random_() % c.store().dictionary().size()].id;
          const bool informed = holdsLatest(i, Kind::dictionary, target);
          trace("PC-", i, " edit term ", target.string(), informed ? " (informed)" : "");
          c.store().editDictionary([&](auto& d) {
            for (auto& e : d)
              if (e.id == target) e.aliases.push_back(word());
          });
          changed(i, Kind::dictionary, target, informed);
        }
        break;
      case 3:
        if (!c.store().dictionary().empty()) {
          auto d = c.store().dictionary();
          size_t k = random_() % d.size();
          deleted_.insert(d[k].id);
          deletedKeys_.insert(key(d[k].term));
          trace("PC-", i, " delete term ", d[k].term, " ", d[k].id.string());
          removed(i, Kind::dictionary, d[k].id, holdsLatest(i, Kind::dictionary, d[k].id));
          deletedEntries_.push_back({i, d[k]});
          d.erase(d.begin() + static_cast<long>(k));
          c.store().setDictionary(d);
        }
        break;
      case 4:
        if (!deletedEntries_.empty()) {  // a backup brings an entry back
          const auto& [holder, e] = deletedEntries_[random_() % deletedEntries_.size()];
          auto d = c.store().dictionary();
          if (std::none_of(d.begin(), d.end(), [&](const auto& x) { return x.id == e.id; })) {
            d.push_back(e);
            trace("PC-", i, " restore term ", e.term, " ", e.id.string());
            c.store().setDictionary(d);
            restoredBy(i, Kind::dictionary, e.id);
          }
        }
        break;
      case 5: {
        if (!chance(15) || allTriggers_.empty()) {
          create(i, Kind::snippets);
          break;
        }
        Snippet sn{id(), *allTriggers_.begin(), word()};
        trace("PC-", i, " add snippet ", sn.trigger, " again ", sn.id.string());
        triggerOf_[sn.id] = sn.trigger;
        c.store().editSnippets([&](auto& list) { list.push_back(sn); });
        changed(i, Kind::snippets, sn.id, true);
        break;
      }
      case 6:
        if (!c.store().snippets().empty()) {
          const Snippet target = c.store().snippets()[random_() % c.store().snippets().size()];
          const bool informed = holdsLatest(i, Kind::snippets, target.id);
          if (chance(50)) {
            trace("PC-", i, " edit snippet ", target.trigger, " ", target.id.string(), informed ? " (informed)" : "");
            c.store().editSnippets([&](auto& list) {
              for (auto& sn : list)
                if (sn.id == target.id) sn.expansion = word();
            });
            changed(i, Kind::snippets, target.id, informed);
          } else {
            trace("PC-", i, " delete snippet ", target.trigger, " ", target.id.string());
            deleted_.insert(target.id);
            deletedKeys_.insert("snippet " + key(target.trigger));
            auto list = c.store().snippets();
            std::erase_if(list, [&](const Snippet& sn) { return sn.id == target.id; });
            c.store().setSnippets(list);
            removed(i, Kind::snippets, target.id, informed);
          }
        }
        break;
      case 7:
        create(i, Kind::notes);
        break;
      case 8:
        if (!c.notes().notes().empty()) {
          Note n = c.notes().notes()[random_() % c.notes().notes().size()];
          const bool informed = holdsLatest(i, Kind::notes, n.id);
          if (chance(60)) {
            n.text += " " + word();
            trace("PC-", i, " edit note ", n.text, " ", n.id.string(), informed ? " (informed)" : "");
            c.notes().update(n);
            changed(i, Kind::notes, n.id, informed);
          } else {
            trace("PC-", i, " delete note ", n.text, " ", n.id.string());
            deleted_.insert(n.id);
            deletedNotes_.push_back({i, n});
            c.notes().deleteNotes({n.id});
            removed(i, Kind::notes, n.id, informed);
          }
        }
        break;
      case 9:
        if (!deletedNotes_.empty()) {
          const auto& [holder, n] = deletedNotes_[random_() % deletedNotes_.size()];
          if (!contentOn(i, Kind::notes, n.id)) {
            trace("PC-", i, " restore note ", n.text, " ", n.id.string());
            c.notes().merge({n});
            restoredBy(i, Kind::notes, n.id);
          }
        }
        break;
      case 10:
      case 11:
        create(i, Kind::history);
        trace("PC-", i, " add history ", c.history().items().front().finalText);
        break;
      case 12:
        if (!c.history().items().empty()) {
          HistoryItem h = c.history().items()[random_() % c.history().items().size()];
          const bool informed = holdsLatest(i, Kind::history, h.id);
          if (chance(50)) {
            h.finalText += " " + word();
            trace("PC-", i, " edit history ", h.finalText, " ", h.id.string());
            c.history().update(h);
            changed(i, Kind::history, h.id, informed);
          } else {
            deleted_.insert(h.id);
            trace("PC-", i, " delete history ", h.finalText, " ", h.id.string());
            deletedHistory_.push_back({i, h});
            c.history().deleteItems({h.id});
            removed(i, Kind::history, h.id, informed);
          }
        }
        break;
      case 13:
        if (!deletedHistory_.empty()) {  // a backup of a computer that held the item brings it back
          const auto [holder, h] = deletedHistory_[random_() % deletedHistory_.size()];
          SyncComputer& c = pc(holder);
          auto items = c.history().items();
          if (std::none_of(items.begin(), items.end(), [&](const auto& x) { return x.id == h.id; })) {
            items.push_back(h);
            trace("PC-", holder, " restore history ", h.finalText, " ", h.id.string());
            c.history().replaceAll(items);
            restoredBy(holder, Kind::history, h.id);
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
          freshLedger_[i] = true;
          // What it did since its last pass is known nowhere else now.
          for (const auto& [id, last] : last_)
            if (last.by == i) uncertain_.insert(id);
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
      if (!deleted_.count(entry) && !setAside_.count(entry) && !deletedKeys_.count(k) && !keys.count(k))
        problem("the term of dictionary entry " + entry.string() + " was lost");
    std::set<std::string> triggers;
    for (const auto& s : c.store().snippets()) triggers.insert(key(s.trigger));
    for (const auto& [snippet, trigger] : triggerOf_)
      if (!deleted_.count(snippet) && !setAside_.count(snippet) && !deletedKeys_.count("snippet " + key(trigger)) &&
          !triggers.count(key(trigger)))
        problem("the trigger of snippet " + snippet.string() + " was lost");
    std::set<Uuid> notes, history;
    for (const auto& n : c.notes().notes()) notes.insert(n.id);
    for (const auto& h : c.history().items()) history.insert(h.id);
    for (const auto& id : notesCreated_)
      if (!deleted_.count(id) && !setAside_.count(id) && !notes.count(id)) problem("note " + id.string() + " was lost");
    for (const auto& id : historyCreated_)
      if (!deleted_.count(id) && !setAside_.count(id) && !history.count(id))
        problem("history item " + id.string() + " was lost");
  }

  // Every informed change is what every computer holds at the end: a
  // deletion keeps the item away, an edit or a restore is its content.
  // Entries that share a term (or snippets a trigger) fold into one and are
  // left out, as are items whose last change went with an unreadable store
  // or a lost ledger.
  void checkLastChanges() {
    std::map<std::string, int> terms, triggers;
    for (const auto& [id, k] : termOf_) ++terms[k];
    for (const auto& [id, t] : triggerOf_) ++triggers[key(t)];
    for (const auto& [id, last] : last_) {
      if (!last.informed || uncertain_.count(id) || setAside_.count(id)) continue;
      if (last.kind == Kind::dictionary && terms[termOf_[id]] > 1) continue;
      if (last.kind == Kind::snippets && triggers[key(triggerOf_[id])] > 1) continue;
      for (size_t i = 0; i < computers_.size(); ++i) {
        const auto held = contentOn(i, last.kind, id);
        const std::string where = std::string(nameOf(last.kind)) + " " + id.string() + " on computer " +
                                  std::to_string(i) + " (changed on " + std::to_string(last.by) + ")";
        if (!last.live && held) problem("the deletion of " + where + " did not hold");
        else if (last.live && !held) problem("the last change of " + where + " was lost with the item");
        else if (last.live && *held != last.content)
          problem("the last change of " + where + " was lost: \"" + *held + "\" instead of \"" + last.content + "\"");
      }
    }
  }

  // Once everything is in step every pass ends "synced"; only the links and
  // FIFOs that stay in the folder are reported as not read.
  void checkStatus() {
    for (size_t i = 0; i < computers_.size(); ++i) {
      const SyncEngine& e = pc(i).engine();
      if (e.status().kind != SyncStatus::Case::synced)
        problem("computer " + std::to_string(i) + " ended with " + describe(e.status()));
      if (!e.heldBack().empty()) problem("computer " + std::to_string(i) + " still holds back " + e.heldBack().front());
      for (const auto& p : e.remoteProblems())
        if (p.reason.rfind("not read:", 0) != 0)
          problem("computer " + std::to_string(i) + " could not read " + p.device + "/" + p.file + ": " + p.reason);
    }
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
  std::map<std::string, std::uint64_t> damaged_;  // path below a copy's root → the version a mishap damaged
  SimulationResult result_;
  int words_ = 0;
  std::set<std::string> allTerms_, allTriggers_;
  std::map<Uuid, std::string> termOf_, triggerOf_;
  std::set<Uuid> deleted_;
  std::set<std::string> deletedKeys_;
  std::vector<std::pair<size_t, DictionaryEntry>> deletedEntries_;
  std::vector<std::pair<size_t, Note>> deletedNotes_;
  std::vector<std::pair<size_t, HistoryItem>> deletedHistory_;
  std::set<Uuid> notesCreated_, historyCreated_;
  std::map<Uuid, LastChange> last_;
  std::set<Uuid> uncertain_;  // the last change may have gone with a lost ledger or an unreadable store
  std::set<Uuid> setAside_;   // held only in a store file that could not be read
  std::vector<bool> freshLedger_;
  int junk_ = 0;
};

}  // namespace

SimulationResult runSyncSimulation(const SimulationOptions& options) {
  Simulation simulation(options);
  return simulation.run();
}

}  // namespace talvenor::testing
