// Checks the guide as shipped: every chapter, tour and context-help text of
// both languages.
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "state/practice_checks.h"
#include "help/help_library.h"

namespace talvenor {
namespace {

const std::filesystem::path kRoot = TALVENOR_HELP_ROOT;
const std::filesystem::path kSources = TALVENOR_SOURCE_ROOT;

// The help ids the settings, data, vocabulary and onboarding pages give
// their help buttons and labels; the scan below adds any a page uses later.
const std::set<std::string> kPageHelpIds{
    "appLanguage", "triggerKey",  "clipboard",      "audioDevices", "startSound",      "language",   "cleanup",
    "styles",      "keyCheck",    "history",        "dictionary",   "snippets",        "codingProjects",
    "terminal",    "secrecy",     "remote",         "writingRules", "practiceSoftware", "packCoding", "packMedical",
    "packLegal"};

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The camel-case string literals in the arguments of every ContextHelpButton
// and HelpLabel of the pages' sources.
std::set<std::string> helpIdsInPages() {
  std::set<std::string> ids;
  const auto ui = kSources / "ui";
  if (!std::filesystem::exists(ui)) return ids;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ui)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = readText(entry.path());
    for (const std::string_view name : {"ContextHelpButton", "HelpLabel"}) {
      for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        std::size_t p = at + name.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == '>')) ++p;
        if (p >= text.size() || (text[p] != '(' && text[p] != '{')) continue;
        const std::string args = text.substr(p, text.find(';', p) - p);
        for (std::size_t q = args.find('"'); q != std::string::npos; q = args.find('"', q + 1)) {
          const std::size_t end = args.find('"', q + 1);
          if (end == std::string::npos) break;
          const std::string literal = args.substr(q + 1, end - q - 1);
          const bool camel = !literal.empty() && std::islower(static_cast<unsigned char>(literal[0])) &&
                             std::all_of(literal.begin(), literal.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
          if (camel) ids.insert(literal);
          q = end;
        }
      }
    }
  }
  return ids;
}

std::vector<std::string> chapterIds(const HelpLibrary& library) {
  std::vector<std::string> ids;
  for (const auto& c : library.chapters) ids.push_back(c.id);
  return ids;
}

void expectLinksSafe(const StyledText& text, const std::string& where) {
  for (const auto& run : text)
    if (!run.link.empty()) {
      EXPECT_TRUE(run.link.starts_with("https://") || run.link.starts_with("mailto:")) << where << ": " << run.link;
    }
}

class ShippedGuide : public ::testing::TestWithParam<HelpLibrary::Language> {
 protected:
  std::filesystem::path folder() const { return kRoot / std::string(toString(GetParam())); }
  bool english() const { return GetParam() == HelpLibrary::Language::en; }
};

TEST_P(ShippedGuide, EveryChapterParsesWithATitleAndSafeContent) {
  const auto library = HelpLibrary::load(GetParam(), kRoot, HelpLibrary::placeholderValues(english(), TriggerKey::fn));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder()))
    if (entry.path().extension() == ".md") ++files;
  EXPECT_EQ(library.chapters.size(), files) << "a chapter file is not UTF-8";
  EXPECT_GE(library.chapters.size(), 14u);
  for (const auto& chapter : library.chapters) {
    EXPECT_FALSE(chapter.document.title.empty()) << chapter.id;
    EXPECT_FALSE(chapter.document.blocks.empty()) << chapter.id;
    for (const auto& block : chapter.document.blocks) {
      if (const auto* image = std::get_if<help_blocks::Image>(&block)) {
        EXPECT_TRUE(std::filesystem::is_regular_file(kRoot / "images" / image->file)) << chapter.id << ": " << image->file;
      }
      if (const auto* p = std::get_if<help_blocks::Paragraph>(&block)) expectLinksSafe(p->text, chapter.id);
      if (const auto* t = std::get_if<help_blocks::Tip>(&block)) expectLinksSafe(t->text, chapter.id);
      if (const auto* b = std::get_if<help_blocks::Bullets>(&block))
        for (const auto& item : b->items) expectLinksSafe(item, chapter.id);
      if (const auto* n = std::get_if<help_blocks::Numbered>(&block))
        for (const auto& item : n->items) expectLinksSafe(item, chapter.id);
    }
  }
  // The chapters the program opens by name.
  for (const char* id : {"01-getting-started", "02-dictation", "12-medical", "13-legal", "14-coding"})
    EXPECT_NE(library.chapter(id), nullptr) << id;
}

TEST_P(ShippedGuide, PlatformSectionsHoldNoFenceAndEveryPlaceholderIsKnown) {
  const auto values = HelpLibrary::placeholderValues(english(), TriggerKey::fn);
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    const std::string name = entry.path().filename().string();
    const std::string text = readText(entry.path());
    const std::string filled = HelpDocument::fillPlaceholders(text, values);
    EXPECT_EQ(filled.find("{{"), std::string::npos) << name << " has an unknown placeholder";
    if (entry.path().extension() != ".md") continue;
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      const std::string_view t = trimmedGuideLine(line);
      if (!t.starts_with("```")) continue;
      const std::string_view info = trimmedGuideLine(t.substr(3));
      if (!inSection) {
        inSection = info == "linux" || info == "windows";
        if (!inSection && info != "example" && info != "try" && !info.empty())
          ADD_FAILURE() << name << ":" << number << " unknown fence \"" << info << "\"";
      } else if (t == "```") {
        inSection = false;
      } else {
        ADD_FAILURE() << name << ":" << number << " fence inside a platform section";
      }
    }
    EXPECT_FALSE(inSection) << name << " leaves a platform section open";
  }
}

TEST_P(ShippedGuide, ToursUseOnlyPracticeChecksAndKnownChapters) {
  const auto library = HelpLibrary::load(GetParam(), kRoot, HelpLibrary::placeholderValues(english(), TriggerKey::fn));
  const std::set<std::string_view> cases(practiceCaseIDs().begin(), practiceCaseIDs().end());
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() == ".json" && (stem == "tour" || stem.starts_with("tour-"))) ++files;
  }
  EXPECT_EQ(library.tours.size(), files) << "a tour file does not decode";
  ASSERT_NE(library.tour("tour"), nullptr);
  EXPECT_NE(library.tourOfPackage("medical"), nullptr);
  EXPECT_NE(library.tourOfPackage("legal"), nullptr);
  for (const auto& tour : library.tours) {
    EXPECT_FALSE(tour.content.steps.empty()) << tour.id;
    EXPECT_EQ(library.chapter(tour.id), nullptr) << "a tour id equals a chapter id: " << tour.id;
    EXPECT_EQ(formatStepLabel(tour.content.stepLabel, 2, 5).find("%"), std::string::npos) << tour.id;
    EXPECT_NE(formatStepLabel(tour.content.stepLabel, 2, 5).find("5"), std::string::npos) << tour.id;
    if (tour.content.chapter) {
      EXPECT_NE(library.chapter(*tour.content.chapter), nullptr) << tour.id;
    }
    for (const auto& step : tour.content.steps) {
      EXPECT_TRUE(cases.contains(step.id)) << tour.id << ": step " << step.id << " is no practice check";
      if (tour.content.package) {
        EXPECT_TRUE(step.id.starts_with(*tour.content.package + ".")) << tour.id << ": " << step.id;
      }
      EXPECT_FALSE(step.say.empty()) << tour.id << ": " << step.id;
      expectLinksSafe(HelpDocument::inlineMarkdown(step.instruction), tour.id);
    }
  }
}

TEST_P(ShippedGuide, EveryHelpIdOfThePagesHasATextAndItsChapter) {
  const auto library = HelpLibrary::load(GetParam(), kRoot, HelpLibrary::placeholderValues(english(), TriggerKey::fn));
  ASSERT_TRUE(library.context.has_value()) << "context.json does not decode";
  EXPECT_FALSE(library.context->moreLink.empty());
  std::set<std::string> ids = kPageHelpIds;
  ids.merge(helpIdsInPages());
  for (const auto& id : ids) {
    const auto* item = library.contextItem(id);
    if (!item) {
      ADD_FAILURE() << "no context help for \"" << id << "\"";
      continue;
    }
    EXPECT_FALSE(item->text.empty()) << id;
    EXPECT_NE(library.chapter(item->chapter), nullptr) << id << " links to " << item->chapter;
  }
  for (const auto& [id, item] : library.context->items)
    EXPECT_NE(library.chapter(item.chapter), nullptr) << id << " links to " << item.chapter;
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ShippedGuide,
                         ::testing::Values(HelpLibrary::Language::en, HelpLibrary::Language::de),
                         [](const auto& info) { return std::string(toString(info.param)); });

TEST(ShippedGuideLanguages, HoldTheSameChaptersToursAndHelpIds) {
  const auto en = HelpLibrary::load(HelpLibrary::Language::en, kRoot, HelpLibrary::placeholderValues(true, TriggerKey::fn));
  const auto de = HelpLibrary::load(HelpLibrary::Language::de, kRoot, HelpLibrary::placeholderValues(false, TriggerKey::fn));
  EXPECT_EQ(chapterIds(en), chapterIds(de));
  ASSERT_EQ(en.tours.size(), de.tours.size());
  for (std::size_t i = 0; i < en.tours.size(); ++i) {
    EXPECT_EQ(en.tours[i].id, de.tours[i].id);
    EXPECT_EQ(en.tours[i].content.package, de.tours[i].content.package);
    EXPECT_EQ(en.tours[i].content.chapter, de.tours[i].content.chapter);
    ASSERT_EQ(en.tours[i].content.steps.size(), de.tours[i].content.steps.size()) << en.tours[i].id;
    for (std::size_t s = 0; s < en.tours[i].content.steps.size(); ++s)
      EXPECT_EQ(en.tours[i].content.steps[s].id, de.tours[i].content.steps[s].id);
  }
  ASSERT_TRUE(en.context && de.context);
  std::set<std::string> enIds, deIds;
  for (const auto& [id, item] : en.context->items) enIds.insert(id);
  for (const auto& [id, item] : de.context->items) deIds.insert(id);
  EXPECT_EQ(enIds, deIds);
}

TEST(ShippedGuideLanguages, TheChosenKeyReachesEveryText) {
  // With the right Super key chosen, no text may still name the Fn key.
  for (const bool english : {true, false}) {
    const auto library = HelpLibrary::load(helpLanguage(english), kRoot,
                                           HelpLibrary::placeholderValues(english, TriggerKey::rightCommand));
    const std::string fnName = HelpLibrary::placeholderValues(english, TriggerKey::fn).at("taste");
    for (const auto& tour : library.tours)
      for (const auto& step : tour.content.steps) EXPECT_EQ(step.instruction.find(fnName), std::string::npos);
    const auto* item = library.contextItem("triggerKey");
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->text.find(english ? "right Super" : "Super rechts"), std::string::npos) << item->text;
  }
}

}  // namespace
}  // namespace talvenor
