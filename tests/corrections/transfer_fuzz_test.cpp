// Random and mutated transfer and backup files: every import ends in items
// or an ImportError, never in a crash or another exception (the test build
// runs with AddressSanitizer and UBSan). What decodes also survives being
// written and read again. Bounded by a time budget; the seed is printed so a
// failure can be replayed with TALVENOR_FUZZ_SEED.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "corrections/backup_file.h"
#include "corrections/transfer_files.h"
#include "records/fixtures.h"
#include "support/temp_home.h"
#include "sync/computer_stores.h"

namespace talvenor {
namespace {

namespace TF = TransferFormats;
using testing::utc;

const std::filesystem::path kFixtures = TALVENOR_TRANSFER_FIXTURES;
// TALVENOR_FUZZ_SECONDS lengthens a run by hand.
std::chrono::seconds budget() {
  if (const char* s = std::getenv("TALVENOR_FUZZ_SECONDS")) return std::chrono::seconds(std::stoi(s));
  return std::chrono::seconds(6);
}

std::vector<std::string> seeds() {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) out.push_back(testing::readFile(entry.path()));
  testing::ComputerStores c("COMPUTER-A", utc(2026, 3, 5, 12));
  c.store.setDictionary({{Uuid::random(), "Kubernetes", {"cube", "a dies"}}});
  c.store.setSnippets({{Uuid::random(), "sig", "Grüße\n/A"}});
  c.notes.add("Befund\nohne Auffälligkeiten");
  auto item = testing::historyItem(utc(2026, 3, 4, 8, 30), "Ibuprofen 400 mg");
  item.bundleID = "org.kde.kate";
  auto second = testing::historyItem(utc(2026, 2, 1, 9), "Termin am Montag");
  second.deviceID = "COMPUTER-C";
  c.history.replaceAll({item, second});
  out.push_back(BackupFile::make({c.store, c.history, c.notes, c.stats}, true, utc(2026, 3, 5, 12), "x").encoded());
  out.push_back(TF::exportSnippets(c.store.snippets(), TF::FileFormat::csv));
  return out;
}

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  // Every third input is the backup with well-formed changes only, so that
  // many reach the restore; the others are any seed changed in any way.
  std::string next(const std::vector<std::string>& seeds, const std::string& backup) {
    if (pick(3) == 0) {
      Json json = Json::parse(backup);
      for (size_t i = 0, n = 1 + pick(3); i < n; ++i) mutateValue(json);
      return json.dump(2);
    }
    std::string s = seeds[pick(seeds.size())];
    int rounds = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < rounds; ++i) mutate(s, seeds);
    return s;
  }

 private:
  size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  char anyByte() { return static_cast<char>(pick(256)); }

  void mutate(std::string& s, const std::vector<std::string>& seeds) {
    static const char* tokens[] = {"{",     "}",    "[",     "]",       "\"",    ",",     ":",   "null",
                                   "true",  "1e400", "-0",   "9999",    "0000",  "\\u0000", "\\ud800",
                                   "2262-04-12T00:00:00Z", "1677-09-21T00:00:00Z", "9999-12-31T23:59:60Z",
                                   "0000-01-01T00:00:00Z", "\"version\":2", "=",   "'",     ";",  "\t",
                                   "\r\n",  "\xEF\xBB\xBF", "\x81", "\xC3",  "\xFF"};
    const size_t at = pick(s.size() + 1);
    switch (pick(11)) {
      case 9:
      case 10: {  // a change that keeps the JSON well-formed, so that decoding gets deeper
        Json json = Json::parse(s, nullptr, false);
        if (json.is_discarded() || !json.is_structured()) break;
        mutateValue(json);
        s = json.dump(static_cast<int>(pick(3)) - 1);
        break;
      }
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 1: s.insert(at, 1, anyByte()); break;
      case 2:
        if (!s.empty()) s.erase(pick(s.size()), 1 + pick(8));
        break;
      case 3: s.resize(at); break;  // truncate
      case 4: s.insert(at, tokens[pick(std::size(tokens))]); break;
      case 5: {  // a digit changed: dates, versions, numbers
        auto d = s.find_first_of("0123456789", at);
        if (d != std::string::npos) s[d] = static_cast<char>('0' + pick(10));
        break;
      }
      case 6: {  // splice in a piece of another seed
        const std::string& other = seeds[pick(seeds.size())];
        size_t from = pick(other.size() + 1);
        s.insert(at, other.substr(from, pick(200)));
        break;
      }
      case 7: s.insert(at, std::string(1 + pick(2000), "[{\""[pick(3)])); break;  // deep nesting
      default: {  // random bytes
        std::string junk(pick(64), '\0');
        for (auto& c : junk) c = anyByte();
        s.insert(at, junk);
      }
    }
  }

  Json anyScalar() {
    switch (pick(8)) {
      case 0: return nullptr;
      case 1: return pick(2) == 1;
      case 2: return static_cast<std::int64_t>(rng_()) * (pick(2) ? 1 : -1);
      case 3: return std::numeric_limits<double>::max() / (1 + pick(3));
      case 4: return "2026-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10)) + "T12:00:00Z";
      case 5: return Uuid::random().string();
      case 6: return std::string(pick(3), '=') + "+-@'";
      default: return std::string(pick(20), static_cast<char>('a' + pick(26)));
    }
  }

  // Walks to a random value and changes it: another type, a removed member,
  // a duplicated element (two records with one id), an emptied list.
  void mutateValue(Json& json) {
    Json* node = &json;
    while (node->is_structured() && !node->empty() && pick(3) != 0) {
      auto it = node->begin();
      std::advance(it, static_cast<std::ptrdiff_t>(pick(node->size())));
      node = &*it;
    }
    switch (pick(5)) {
      case 0: *node = anyScalar(); break;
      case 1:
        if (node->is_object() && !node->empty()) node->erase(std::next(node->begin(), static_cast<std::ptrdiff_t>(pick(node->size()))).key());
        break;
      case 2:
        if (node->is_array() && !node->empty()) node->push_back((*node)[pick(node->size())]);
        break;
      case 3:
        if (node->is_structured()) node->clear();
        break;
      default:
        if (node->is_object()) (*node)["extra" + std::to_string(pick(3))] = anyScalar();
    }
  }

  std::mt19937 rng_;
};

// Exactly the import error or a value; anything else fails the test.
template <class F>
void expectOnlyImportErrors(const std::string& input, F&& run) {
  try {
    run();
  } catch (const TF::ImportError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what() << " for " << ::testing::PrintToString(input);
  }
}

std::vector<std::pair<std::string, std::vector<std::string>>> termsOf(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& e : entries) out.emplace_back(e.term, e.aliases);
  return out;
}

TEST(TransferFuzz, MutatedFilesEndInItemsOrImportErrors) {
  std::uint32_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("TALVENOR_FUZZ_SEED")) seed = static_cast<std::uint32_t>(std::stoul(fixed));
  std::cout << "seed " << seed << std::endl;
  SCOPED_TRACE("TALVENOR_FUZZ_SEED=" + std::to_string(seed));

  const auto inputs = seeds();
  const std::string backupSeed = inputs.at(inputs.size() - 2);
  ASSERT_NO_THROW(BackupFile::decode(backupSeed));
  Mutator mutator(seed);
  // Restores flush every store file to disk; in memory the budget goes to
  // inputs rather than to the disk.
  std::optional<std::string> savedTmp;
  if (const char* t = std::getenv("TMPDIR")) savedTmp = t;
  if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  testing::ComputerStores target("COMPUTER-B", utc(2026, 3, 20));
  if (savedTmp) ::setenv("TMPDIR", savedTmp->c_str(), 1);
  else ::unsetenv("TMPDIR");
  BackupStores stores{target.store, target.history, target.notes, target.stats};
  const std::set<BackupFile::Part> everything(BackupFile::kAllParts.begin(), BackupFile::kAllParts.end());
  const TimePoint readAt = utc(2026, 3, 20);

  const auto deadline = std::chrono::steady_clock::now() + budget();
  size_t runs = 0, decodedBackups = 0, imports = 0;
  // The budget bounds the time on a quiet machine; a loaded one still gets the
  // least number of inputs that makes the run worth it.
  constexpr size_t kLeastRuns = 150;
  while ((runs < kLeastRuns || std::chrono::steady_clock::now() < deadline) && !HasFailure()) {
    const std::string input = (runs % 10 == 9) ? std::string(runs % 97, static_cast<char>(runs)) : mutator.next(inputs, backupSeed);
    ++runs;
    expectOnlyImportErrors(input, [&] {
      auto entries = TF::importDictionary(input);
      ++imports;
      // Whatever was read comes back the same through the program's own file.
      EXPECT_EQ(termsOf(TF::importDictionary(TF::exportDictionary(entries, TF::FileFormat::json))), termsOf(entries));
      TF::exportDictionary(entries, TF::FileFormat::csv);
    });
    expectOnlyImportErrors(input, [&] {
      auto snippets = TF::importSnippets(input);
      ++imports;
      auto back = TF::importSnippets(TF::exportSnippets(snippets, TF::FileFormat::json));
      ASSERT_EQ(back.size(), snippets.size());
      for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].trigger, snippets[i].trigger);
        EXPECT_EQ(back[i].expansion, snippets[i].expansion);
      }
    });
    expectOnlyImportErrors(input, [&] {
      BackupFile backup = BackupFile::decode(input, readAt);
      ++decodedBackups;
      std::string bytes;
      try {
        bytes = backup.encoded();
      } catch (const BackupEncodingError&) {
        return;
      }
      EXPECT_EQ(BackupFile::decode(bytes, readAt).encoded(), bytes);
      backup.restore(everything, stores, {}, readAt);
    });
  }
  std::cout << runs << " inputs, " << imports << " imports, " << decodedBackups << " backups decoded" << std::endl;
  // Most mutations must still reach the decoders, or the fuzzing tests nothing.
  EXPECT_GT(decodedBackups + imports, runs / 4);
}

}  // namespace
}  // namespace talvenor
