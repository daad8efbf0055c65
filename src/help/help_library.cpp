/*
 * Finds the guide's files for one language, fills in placeholders and turns the files into one
 * HelpLibrary value, which a cache then shares between callers. HelpLibrary::current builds the
 * placeholder values from the interface language and the settings pointer on each call and hands
 * them to the cache, which runs HelpLibrary::load only when language or values differ from its
 * entry. A chapter, tour or context file that cannot be read or decoded is left out while the rest
 * still load. The lookup methods return pointers into the library's own containers, so a caller
 * must keep the library alive while using them.
 */
#include "help/help_library.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/resources.h"
#include "core/base/settings_file.h"
#include "core/settings/key_names.h"
#include "core/base/utf8.h"

namespace talvenor {
namespace {

// Not owned: HelpLibrary::useSettings stores it and each HelpLibrary::current call reads through
// it, so the settings must outlive those calls. It is atomic because current may run on any
// thread.
std::atomic<const SettingsFile*> gSettings{nullptr};

// The names of the files with the extension directly in the folder, without
// the extension; none when the folder is missing.
std::vector<std::string> filesWithExtension(const std::filesystem::path& folder, std::string_view extension) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const auto& entry : it) {
    std::error_code typeError;
    // The error_code overload makes an entry whose type cannot be determined count as no regular
    // file, so it is skipped without an exception.
    if (!entry.is_regular_file(typeError)) continue;
    const std::string name = entry.path().filename().string();
    // The size test demands at least one character before the dot: for "md", ".md" (3 characters)
    // is refused, while "a.md" (4) has its dot at index 1 and gives "a".
    if (name.size() > extension.size() + 1 && name.ends_with(extension) &&
        name[name.size() - extension.size() - 1] == '.')
      names.push_back(name.substr(0, name.size() - extension.size() - 1));
  }
  // Directory order is unspecified, so callers that need an order must sort.
  return names;
}

std::optional<std::string> readUtf8(const std::filesystem::path& path) {
  auto bytes = readWholeFile(path);
  // A missing file and one with malformed UTF-8 look the same to the caller.
  if (!bytes || !isWellFormedUtf8(*bytes)) return std::nullopt;
  return bytes;
}

// For required keys: absent, null or another type all fail, and `out` is then left as it was.
bool readString(const Json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// An optional string: absent or null is none; another type fails.
bool readOptionalString(const Json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

// These strings are also the folder names under the help root that HelpLibrary::load reads.
std::string_view toString(HelpLibrary::Language language) { return language == HelpLibrary::Language::de ? "de" : "en"; }

HelpLibrary::Language helpLanguage(bool english) { return english ? HelpLibrary::Language::en : HelpLibrary::Language::de; }

std::string_view HelpChapter::symbol(std::string_view id) {
  static const std::map<std::string_view, std::string_view> symbols{
      {"01-getting-started", "sparkles"},
      {"02-dictation", "mic"},
      {"03-hands-free", "hand.raised"},
      {"04-command-mode", "wand.and.stars"},
      {"04-keys", "keyboard"},
      {"05-formatting", "list.number"},
      {"05-inserting", "doc.on.clipboard"},
      {"06-dictionary", "character.book.closed"},
      {"07-snippets", "text.badge.plus"},
      {"07-cleanup", "wand.and.stars"},
      {"08-styles", "textformat"},
      {"09-privacy", "lock.shield"},
      {"10-troubleshooting", "wrench.and.screwdriver"},
      {"11-settings", "gearshape"},
      {"11-sync", "arrow.triangle.2.circlepath"},
      {"12-medical", "cross.case"},
      {"13-legal", "building.columns"},
      {"14-coding", "chevron.left.forwardslash.chevron.right"},
      {"15-notes", "note.text"},
  };
  // The match is on the whole id, since some number prefixes, such as "04" and "07", occur twice
  // with different symbols.
  const auto found = symbols.find(id);
  return found == symbols.end() ? std::string_view("doc.text") : found->second;
}

const std::map<std::string, std::string, std::less<>>& HelpChapter::packages() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"12-medical", "medical"}, {"13-legal", "legal"}, {"14-coding", "coding"}};
  return table;
}

// All or nothing: one missing label or one bad step rejects the whole tour, so a returned tour has
// every required text. Keys not named here are ignored.
std::optional<TourContent> TourContent::decode(std::string_view json) {
  // The false turns off parse exceptions; malformed JSON comes back as a discarded value, tested
  // next.
  const Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  TourContent tour;
  // Pairs each JSON key with the member it fills. The pointers refer to the local `tour`, so the
  // table may be used only before it is returned.
  const std::pair<const char*, std::string*> fields[] = {
      {"title", &tour.title},         {"intro", &tour.intro},       {"stepLabel", &tour.stepLabel},
      {"sayLabel", &tour.sayLabel},   {"back", &tour.back},         {"next", &tour.next},
      {"skip", &tour.skip},           {"finish", &tour.finish},     {"doneTitle", &tour.doneTitle},
      {"doneText", &tour.doneText},   {"openGuide", &tour.openGuide}, {"waiting", &tour.waiting},
      {"notYet", &tour.notYet},
  };
  for (const auto& [key, target] : fields)
    if (!readString(root, key, *target)) return std::nullopt;
  if (!readOptionalString(root, "package", tour.package) || !readOptionalString(root, "chapter", tour.chapter))
    return std::nullopt;
  const auto steps = root.find("steps");
  // An empty array passes and gives a tour without steps.
  if (steps == root.end() || !steps->is_array()) return std::nullopt;
  for (const auto& object : *steps) {
    if (!object.is_object()) return std::nullopt;
    Step step;
    if (!readString(object, "id", step.id) || !readString(object, "title", step.title) ||
        !readString(object, "instruction", step.instruction) || !readString(object, "say", step.say) ||
        !readString(object, "success", step.success))
      return std::nullopt;
    tour.steps.push_back(std::move(step));
  }
  return tour;
}

// As with tours, one malformed item discards the whole content, not just that item.
std::optional<ContextHelpContent> ContextHelpContent::decode(std::string_view json) {
  const Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  ContextHelpContent content;
  if (!readString(root, "moreLink", content.moreLink)) return std::nullopt;
  const auto items = root.find("items");
  if (items == root.end() || !items->is_object()) return std::nullopt;
  for (const auto& [id, object] : items->items()) {
    if (!object.is_object()) return std::nullopt;
    Item item;
    std::optional<std::string> platformText;
    if (!readString(object, "chapter", item.chapter)) return std::nullopt;
    // The temporary string supplies the C string the helper takes, and it lives until the call has
    // returned.
    if (!readOptionalString(object, std::string(kPlatformKey).c_str(), platformText)) return std::nullopt;
    // With a platform text present, "text" is not looked at, so it may be absent. Without one,
    // "text" is required.
    if (platformText) item.text = std::move(*platformText);
    else if (!readString(object, "text", item.text)) return std::nullopt;
    content.items.emplace(id, std::move(item));
  }
  return content;
}

const HelpChapter* HelpLibrary::chapter(std::string_view id) const {
  const auto found = std::find_if(chapters.begin(), chapters.end(), [&](const auto& c) { return c.id == id; });
  return found == chapters.end() ? nullptr : &*found;
}

const HelpTour* HelpLibrary::tour(std::string_view id) const {
  const auto found = std::find_if(tours.begin(), tours.end(), [&](const auto& t) { return t.id == id; });
  return found == tours.end() ? nullptr : &*found;
}

const ContextHelpContent::Item* HelpLibrary::contextItem(std::string_view helpId) const {
  // Without a context file that could be read and decoded, every help id is simply unknown.
  if (!context) return nullptr;
  const auto found = context->items.find(helpId);
  return found == context->items.end() ? nullptr : &found->second;
}

const HelpTour* HelpLibrary::tourOfPackage(std::string_view package) const {
  // A tour without a package holds an empty optional, which equals no string, not even "". The
  // first match follows the order in which load sorted the tours.
  const auto found =
      std::find_if(tours.begin(), tours.end(), [&](const auto& t) { return t.content.package == package; });
  return found == tours.end() ? nullptr : &*found;
}

HelpLibrary HelpLibrary::load(Language language, const std::filesystem::path& helpRoot,
                              const PlaceholderValues& values) {
  HelpLibrary library;
  library.language = language;
  library.values = values;
  const std::filesystem::path folder = helpRoot / std::string(toString(language));

  // Sorted by the whole file name, so "01-a-b.md" comes before "01-a.md".
  std::vector<std::string> chapterNames;
  for (auto& id : filesWithExtension(folder, "md")) chapterNames.push_back(id + ".md");
  std::sort(chapterNames.begin(), chapterNames.end());
  for (const auto& name : chapterNames) {
    const auto text = readUtf8(folder / name);
    if (!text) continue;
    // Drops the three characters of ".md" again, so "02-dictation.md" gets the id "02-dictation",
    // the form HelpChapter::symbol and packages use as key.
    library.chapters.push_back(
        HelpChapter{name.substr(0, name.size() - 3), HelpDocument::parse(*text, HelpDocument::kOwnPlatform, values)});
  }

  std::vector<std::string> tourNames;
  // The hyphen is part of the test, so "context" and a name like "tours" are not taken for tours.
  for (auto& name : filesWithExtension(folder, "json"))
    if (name == "tour" || name.starts_with("tour-")) tourNames.push_back(std::move(name));
  // "tour" sorts as the empty name, so the basic tour always comes first.
  std::sort(tourNames.begin(), tourNames.end(), [](const std::string& a, const std::string& b) {
    return (a == "tour" ? std::string() : a) < (b == "tour" ? std::string() : b);
  });
  for (const auto& name : tourNames) {
    const auto text = readUtf8(folder / (name + ".json"));
    if (!text) continue;
    // Placeholders are filled in the JSON text before it is parsed, so the filled text must still
    // be valid JSON. A tour that fails to decode is dropped alone.
    if (auto content = TourContent::decode(HelpDocument::fillPlaceholders(*text, values)))
      library.tours.push_back(HelpTour{name, std::move(*content)});
  }

  if (const auto text = readUtf8(folder / "context.json"))
    library.context = ContextHelpContent::decode(HelpDocument::fillPlaceholders(*text, values));
  return library;
}

PlaceholderValues HelpLibrary::placeholderValues(bool english, TriggerKey key) {
  // The dictation key in running text ("hold Fn (or right Ctrl)"); the
  // combinations as the windows show them.
  std::string taste;
  switch (key) {
    // Most PC keyboards never report Fn, so the right Ctrl key serves as Fn too.
    case TriggerKey::fn: taste = english ? "Fn (or right Ctrl)" : "Fn (oder Strg rechts)"; break;
    case TriggerKey::rightOption: taste = english ? "right Alt" : "Alt Gr"; break;
    case TriggerKey::rightCommand: taste = english ? "right Super" : "Super rechts"; break;
    case TriggerKey::leftControl: taste = english ? "left Ctrl" : "Strg links"; break;
  }
  const AppLanguage language = english ? AppLanguage::en : AppLanguage::de;
  // With left Ctrl as the dictation key, Ctrl cannot also be the extra key that marks a command,
  // so the guide names Shift. The hotkey monitor chooses between the same two modifiers.
  const bool shiftCommands = key == TriggerKey::leftControl;
  // The keys are the names written between the double braces in the guide files, so renaming one
  // here means changing the files of both languages.
  return PlaceholderValues{
      {"taste", taste},
      {"befehlstaste", keyName(shiftCommands ? ModifierKey::shift : ModifierKey::ctrl, language)},
      {"einfügen", keyCombination({ModifierKey::ctrl}, "V", language)},
      {"alles", keyCombination({ModifierKey::ctrl}, "A", language)},
      {"symbol", english ? "icon in the system tray" : "Symbol in der Systemleiste"},
  };
}

PlaceholderValues HelpLibrary::placeholderValues(bool english, const SettingsFile* settings) {
  TriggerKey key = TriggerKey::fn;
  if (settings) {
    const auto raw = settings->readString("triggerKey");
    if (raw.present())
      if (auto known = fromString<TriggerKey>(raw.value)) key = *known;
  }
  return placeholderValues(english, key);
}

// Nothing is reloaded here; the next current() call builds its values from the new pointer.
void HelpLibrary::useSettings(const SettingsFile* settings) { gSettings.store(settings); }

std::shared_ptr<const HelpLibrary> HelpLibrary::current() {
  // Created on the first call, with thread-safe initialization, so the resource folder is looked
  // up once.
  static HelpLibraryCache cache(resourceFolder() / "help");
  const bool english = interfaceLanguage() == AppLanguage::en;
  // The trigger key is read anew each time, so a change shows up as different values and needs no
  // notification to the cache.
  return cache.get(helpLanguage(english), placeholderValues(english, gSettings.load()));
}

std::shared_ptr<const HelpLibrary> HelpLibraryCache::get(HelpLibrary::Language language,
                                                         const PlaceholderValues& values) {
  // Loading happens under the lock, so a caller arriving meanwhile waits and
  // then finds the new entry.
  std::lock_guard lock(mutex_);
  // There is a single entry, so switching to another language and back loads twice.
  if (entry_ && entry_->language == language && entry_->values == values) return entry_->library;
  auto library = std::make_shared<const HelpLibrary>(HelpLibrary::load(language, root_, values));
  // This releases only the cache's reference; callers still holding the previous library keep it
  // intact. The order of the values follows Entry's declaration.
  entry_ = Entry{values, language, library};
  ++loads_;
  return library;
}

int HelpLibraryCache::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

// Copies the text and replaces conversions as it goes; whatever it cannot accept returns the whole
// format untouched instead of a half-filled label. With step 2 and count 5, "%d of %d" gives "2 of
// 5" and "%2$d/%1$lld" gives "5/2".
std::string formatStepLabel(std::string_view format, long long step, long long count) {
  const long long args[] = {step, count};
  std::string out;
  int used = 0;
  bool numbered = false, sequential = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    int index = -1;
    // A digit counts as a position only with "$" behind it. "%1d" therefore falls into the other
    // branch and is refused below as a width.
    if (j + 1 < format.size() && (format[j] == '1' || format[j] == '2') && format[j + 1] == '$') {
      index = format[j] - '1';
      // The test above guarantees two more characters, so j is at most the format's size here,
      // which the substr call below accepts.
      j += 2;
      numbered = true;
    } else {
      sequential = true;
    }
    // Length modifiers only; flags, widths and precisions are not accepted.
    if (format.substr(j, 2) == "ll") j += 2;
    else if (j < format.size() && (format[j] == 'l' || format[j] == 'z' || format[j] == 'h')) ++j;
    // Also catches a label ending in a lone "%" or in "%l".
    if (j >= format.size() || (format[j] != 'd' && format[j] != 'i' && format[j] != 'u'))
      return std::string(format);
    if (index < 0) index = used;
    // Keeps the index within the two arguments: a third "%d" would have index 2. Numbered
    // conversions may repeat, but mixing them with plain ones is refused, as it is in printf.
    if (index > 1 || (numbered && sequential)) return std::string(format);
    out += std::to_string(args[index]);
    ++used;
    // j is on the conversion letter, and the loop's increment steps past it.
    i = j;
  }
  return out;
}

}  // namespace talvenor
