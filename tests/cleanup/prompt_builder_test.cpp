// The prompt builder: the language line, the context block and where the
// cacheable beginning ends, the user's own rules, the reply extraction with
// its word-count limits, and the prompt resources.
#include "cleanup/prompt_builder.h"

#include <gtest/gtest.h>

#include "pipeline/pipeline_options.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using std::nullopt;
using std::optional;
using std::string;
using testing::TempDir;
using testing::writeFile;

const string kGermanSlips =
    "Language of the transcript: German. The recognizer misheard some German words as similar-sounding English "
    "words (\"by\" for \"bei\", \"so that\" for \"sodass\", \"here any\" for \"hier keine\", \"we must\" for \"wir "
    "müssen\"). Write those in German; keep English technical terms, names, code and dictionary terms unchanged. "
    "Write the output in German, do not translate anything else.\n";

TEST(PromptLanguageLine, NamesTheLanguagesAndAsksForTranslationOnlyWhenTheyDiffer) {
  const struct {
    optional<string> language, output;
    bool misheard;
    string line;
  } cases[] = {
      {nullopt, nullopt, false, ""},
      {nullopt, nullopt, true, ""},
      {"de", nullopt, false, "Language of the transcript: German. Write the output in German, do not translate.\n"},
      {"de", "de", true, kGermanSlips},
      {"de", nullopt, true, kGermanSlips},
      {"en", "en", true, "Language of the transcript: English. Write the output in English, do not translate.\n"},
      {"fr", nullopt, false, "Language of the transcript: French. Write the output in French, do not translate.\n"},
      {"de", "en", false,
       "Language of the transcript: German. Write the output in English: translate it; first clean it up (fillers, "
       "self-corrections), then translate it into natural, correct English; keep names, product names and "
       "dictionary terms unchanged.\n"},
      // The flag is about German transcripts kept in German; a translation ignores it.
      {"de", "es", true,
       "Language of the transcript: German. Write the output in Spanish: translate it; first clean it up (fillers, "
       "self-corrections), then translate it into natural, correct Spanish; keep names, product names and "
       "dictionary terms unchanged.\n"},
      {nullopt, "de", false,
       "Write the output in German: translate it if needed; first clean it up (fillers, self-corrections), then "
       "translate it into natural, correct German; keep names, product names and dictionary terms unchanged.\n"},
      // A code the locale has no name for stands for itself, in both places.
      {"qq", nullopt, false, "Language of the transcript: qq. Write the output in qq, do not translate.\n"},
      {"qq", "zz", false,
       "Language of the transcript: qq. Write the output in zz: translate it; first clean it up (fillers, "
       "self-corrections), then translate it into natural, correct zz; keep names, product names and dictionary "
       "terms unchanged.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.value_or("-") + " -> " + c.output.value_or("-") + (c.misheard ? " misheard" : ""));
    EXPECT_EQ(Prompts::languageInstruction(c.language, c.output, c.misheard), c.line);
  }
}

CleanupRequest request() {
  CleanupRequest r;
  r.transcript = "äh wir treffen uns am Dienstag nein Mittwoch";
  r.appName = "Thunderbird";
  r.styleInstruction = "Formal.";
  r.dictionary = {"Talvenor", "Kubernetes"};
  r.languageCode = "de";
  return r;
}

TEST(PromptCleanupMessages, LaysOutContextLanguageAndTranscript) {
  const PromptMessages m = Prompts::cleanupMessages(request(), "SYSTEM RULES");
  EXPECT_EQ(m.system, "SYSTEM RULES");
  EXPECT_EQ(m.userPrefix,
            "<context>\nApp: Thunderbird\nStyle: Formal. (affects punctuation, capitalization and line breaks only; "
            "do not reword, but still remove fillers and resolve corrections)\nDictionary: Talvenor, Kubernetes\n"
            "</context>\nLanguage of the transcript: German. Write the output in German, do not translate.\n"
            "<transcript>");
  EXPECT_EQ(m.user, "äh wir treffen uns am Dienstag nein Mittwoch</transcript>");
}

TEST(PromptCleanupMessages, OptionalLinesOfTheContextBlock) {
  const string styleLine =
      "Style: Formal. (affects punctuation, capitalization and line breaks only; do not reword, but still remove "
      "fillers and resolve corrections)\n";
  const struct {
    const char* label;
    std::function<void(CleanupRequest&)> change;
    string context;
  } cases[] = {
      {"empty dictionary", [](CleanupRequest& r) { r.dictionary.clear(); },
       "<context>\nApp: Thunderbird\n" + styleLine + "Dictionary: (none)\n</context>\n"},
      {"one term", [](CleanupRequest& r) { r.dictionary = {"Ibuprofen"}; },
       "<context>\nApp: Thunderbird\n" + styleLine + "Dictionary: Ibuprofen\n</context>\n"},
      {"empty specialty", [](CleanupRequest& r) { r.specialty = ""; },
       "<context>\nApp: Thunderbird\n" + styleLine + "Dictionary: Talvenor, Kubernetes\nSpecialty: \n</context>\n"},
      {"specialty and own rules",
       [](CleanupRequest& r) {
         r.specialty = "this is German medical dictation.";
         r.customStyle = "Always address the reader with Sie.";
       },
       "<context>\nApp: Thunderbird\n" + styleLine +
           "Dictionary: Talvenor, Kubernetes\nSpecialty: this is German medical dictation.\nUser's own rules for this "
           "app (follow them exactly, they override rule 8 where they ask for a change): Always address the reader "
           "with Sie.\n</context>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CleanupRequest r = request();
    r.languageCode.reset();  // no language line: the transcript part follows the block directly
    c.change(r);
    EXPECT_EQ(Prompts::cleanupMessages(r, "").userPrefix, c.context + "<transcript>");
  }
}

// A dictionary of 100,000 terms made a prompt of 1.4 MB for every dictation,
// far beyond what the model's context holds. The terms go in their order as
// far as the dictionary's share allows; the rest is left out.
TEST(PromptCleanupMessages, TheDictionaryTakesItsShareOfThePromptInItsOrder) {
  CleanupRequest r = request();
  r.dictionary.clear();
  for (int i = 0; i < 100000; ++i) r.dictionary.push_back("Begriff" + std::to_string(i));
  const PromptMessages m = Prompts::cleanupMessages(r, "");
  const std::size_t offered = Prompts::dictionaryTermsInShare(r.dictionary);
  ASSERT_GT(offered, 100u);
  ASSERT_LT(offered, r.dictionary.size());
  EXPECT_LE(m.userPrefix.size(), Prompts::kDictionaryShareBytes + 1000);
  EXPECT_NE(m.userPrefix.find("Dictionary: Begriff0, Begriff1, Begriff2, "), std::string::npos);
  EXPECT_NE(m.userPrefix.find(", " + r.dictionary[offered - 1] + "\n"), std::string::npos);
  EXPECT_EQ(m.userPrefix.find(r.dictionary[offered] + ","), std::string::npos);

  const struct {
    std::vector<std::string> terms;
    std::size_t share;
    std::size_t fit;
  } cases[] = {
      {{}, 10, 0},
      {{"abcd", "efgh"}, 10, 2},  // "abcd, efgh" is exactly ten bytes
      {{"abcd", "efgh"}, 9, 1},
      {{"a very long term"}, 10, 0},
      {{"Äpfel", "Öl"}, 10, 1},  // bytes, not letters: 6 + 2 + 3
  };
  for (const auto& c : cases)
    EXPECT_EQ(Prompts::dictionaryTermsInShare(c.terms, c.share), c.fit) << ::testing::PrintToString(c.terms);
}

TEST(PromptCleanupMessages, RequestsThatMayCarryTermsShareTheirBeginningWithTheAdvanceOne) {
  // The beginning built in advance for the category: no transcript, an empty term list.
  CleanupRequest advance = request();
  advance.transcript.clear();
  advance.terms = std::vector<string>{};
  CleanupRequest withTerms = request();
  withTerms.terms = std::vector<string>{"Metoprolol", "Ramipril"};
  CleanupRequest noneFound = request();
  noneFound.terms = std::vector<string>{};

  const PromptMessages a = Prompts::cleanupMessages(advance, "S");
  const PromptMessages t = Prompts::cleanupMessages(withTerms, "S");
  const PromptMessages n = Prompts::cleanupMessages(noneFound, "S");
  EXPECT_EQ(t.userPrefix, a.userPrefix);
  EXPECT_EQ(n.userPrefix, a.userPrefix);
  EXPECT_EQ(a.userPrefix.substr(a.userPrefix.size() - 11), "translate.\n");  // ends with the language line
  EXPECT_EQ(t.user,
            "Dictionary for this transcript: Metoprolol, Ramipril\n<transcript>äh wir treffen uns am Dienstag nein "
            "Mittwoch</transcript>");
  EXPECT_EQ(n.user, "<transcript>äh wir treffen uns am Dienstag nein Mittwoch</transcript>");
  // A request that never carries terms caches the opening tag as well.
  EXPECT_EQ(Prompts::cleanupMessages(request(), "S").userPrefix, a.userPrefix + "<transcript>");
}

TEST(PromptCommandMessages, InstructionThenSelectionThenReply) {
  const PromptMessages m = Prompts::commandMessages("CMD", "Sehr geehrte Frau Huber,\nanbei 3 Unterlagen.",
                                                    "mach das förmlicher");
  EXPECT_EQ(m.system, "CMD");
  EXPECT_EQ(m.userPrefix, "<instruction>");
  EXPECT_EQ(m.user,
            "mach das förmlicher</instruction>\n<selected_text>Sehr geehrte Frau Huber,\nanbei 3 "
            "Unterlagen.</selected_text>\nReply:");
}

TEST(PromptCustomStyle, OneLineWithoutAngleBracketsAtMostThreeHundredCharacters) {
  const string twoHundredNinetyNine(299, 'a');
  const struct {
    const char* label;
    optional<string> style;
    optional<string> cleaned;
  } cases[] = {
      {"absent", nullopt, nullopt},
      {"tags and a line break", "Use <b>bold</b>\nalways", "Use bbold/b always"},
      {"only blanks and breaks", " \n\t\r\n ", nullopt},
      {"only brackets", "<>", nullopt},
      {"one space per newline character", "a\r\nb\u2028c\n\nd", "a  b c  d"},
      {"spaces and tabs trimmed", "\t Du statt Sie \t", "Du statt Sie"},
      {"301 characters", string(301, 'x'), string(300, 'x')},
      // Characters, not bytes: a decomposed é at the edge stays whole.
      {"combining mark at the limit", twoHundredNinetyNine + "e\u0301" + "zz", twoHundredNinetyNine + "e\u0301"},
      {"umlauts count once", string(150, 'a') + "ÄÖÜäöüß" + string(150, 'b'),
       string(150, 'a') + "ÄÖÜäöüß" + string(143, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Prompts::sanitizeCustomStyle(c.style), c.cleaned);
  }
}

TEST(PromptReplyExtraction, RemovesReasoningTagsAndBlankRuns) {
  const struct {
    const char* label;
    string reply;
    string reference;
    optional<string> cleaned;
  } cases[] = {
      {"thinking, output tags, trailing blanks, blank run",
       "<think>they want a greeting</think>\n\n<output>Good  \n\n\n\nmorning</output>", "good morning", "Good\n\nmorning"},
      {"an opening think tag without its end stays", "<think>Guten Morgen", "guten morgen", "<think>Guten Morgen"},
      {"echoed transcript tags", "<transcript>Wir treffen uns am Mittwoch.</transcript>",
       "wir treffen uns am Dienstag nein Mittwoch", "Wir treffen uns am Mittwoch."},
      {"only the first end of thinking counts", "a</think>b</think>c", "x", "b</think>c"},
      {"trailing carriage returns and tabs", "Zeile eins\t\r\nZeile zwei \r\n", "zeile eins zeile zwei",
       "Zeile eins\nZeile zwei"},
      {"two blank lines stay", "Absatz eins\n\nAbsatz zwei", "absatz eins absatz zwei", "Absatz eins\n\nAbsatz zwei"},
      {"nothing left", "<think>x</think> <output> \n </output>", "hallo", nullopt},
      {"empty reply", "", "hallo", nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Prompts::extractCleanedText(c.reply, c.reference), c.cleaned);
  }
}

string wordsOf(std::size_t count) {
  string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? " w" : "w") + std::to_string(i);
  return out;
}

TEST(PromptReplyExtraction, AcceptsOnlyRepliesOfAPlausibleLength) {
  // reference words -> the fewest and the most words accepted
  const struct {
    std::size_t reference, fewest, most;
  } cases[] = {{0, 1, 10}, {4, 1, 16}, {7, 1, 22}, {8, 2, 24}, {20, 5, 48}, {100, 25, 208}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    const string reference = wordsOf(c.reference);
    EXPECT_TRUE(Prompts::extractCleanedText(wordsOf(c.most), reference));
    EXPECT_FALSE(Prompts::extractCleanedText(wordsOf(c.most + 1), reference));
    EXPECT_TRUE(Prompts::extractCleanedText(wordsOf(c.fewest), reference));
    if (c.fewest > 1) {
      EXPECT_FALSE(Prompts::extractCleanedText(wordsOf(c.fewest - 1), reference));
    }
  }
  // Line breaks separate words like spaces do, on both sides.
  EXPECT_FALSE(Prompts::extractCleanedText(wordsOf(1), "a\nb\nc\nd\ne\nf\ng\nh\ni"));
  EXPECT_TRUE(Prompts::extractCleanedText("a\nb", "a\nb\nc\nd\ne\nf\ng\nh\ni"));
}

TEST(PromptResources, TemplatesAreFoundInPromptsThenAtTheTopLevel) {
  TempDir bundle;
  writeFile(bundle / "prompts" / "cleanup.md", "from prompts");
  writeFile(bundle / "cleanup.md", "from the top");
  writeFile(bundle / "command.md", "command at the top");
  writeFile(bundle / "prompts" / "summary.md", "bad \xff\xfe utf-8");
  EXPECT_EQ(Prompts::loadTemplate("cleanup", bundle.path()), "from prompts");
  EXPECT_EQ(Prompts::loadTemplate("command", bundle.path()), "command at the top");
  EXPECT_EQ(Prompts::loadTemplate("summary", bundle.path()), "");
  EXPECT_EQ(Prompts::loadTemplate("missing", bundle.path()), "");
  const PromptBuilder loaded = Prompts::load(bundle.path());
  EXPECT_EQ(loaded.cleanupTemplate, "from prompts");
  EXPECT_EQ(loaded.commandTemplate, "command at the top");
  EXPECT_EQ(loaded.summaryTemplate, "");
}

TEST(PromptResources, SpecialtiesAreOneObjectOfTextsWithoutItsComment) {
  const struct {
    const char* label;
    string json;
    std::map<string, string> notes;
  } cases[] = {
      {"notes", R"({"comment": "for the maintainers", "medical": "M", "legal.en-GB": "L"})",
       {{"medical", "M"}, {"legal.en-GB", "L"}}},
      {"a value that is not text", R"({"medical": "M", "legal": 3})", {}},
      {"not an object", R"(["medical"])", {}},
      {"not JSON", "medical: M", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir bundle;
    writeFile(bundle / "prompts" / "specialties.json", c.json);
    EXPECT_EQ(Prompts::loadSpecialties(bundle.path()), c.notes);
  }
  TempDir empty;
  EXPECT_TRUE(Prompts::loadSpecialties(empty.path()).empty());
}

TEST(PromptResources, TheProgramsOwnResourcesFitTheMessageLayout) {
  const PromptBuilder shipped = Prompts::load();
  // The line for the user's own rules overrides rule 8: the template's
  // rule 8 is the one about keeping the speaker's words.
  const auto rule8 = shipped.cleanupTemplate.find("\n8. ");
  ASSERT_NE(rule8, string::npos);
  EXPECT_NE(shipped.cleanupTemplate.substr(rule8, 80).find("Keep the speaker's words"), string::npos);
  for (const char* tag : {"<context>", "<transcript>", "Dictionary for this transcript"}) {
    EXPECT_NE(shipped.cleanupTemplate.find(tag), string::npos) << tag;
  }
  for (const char* tag : {"<instruction>", "<selected_text>", "Reply:"}) {
    EXPECT_NE(shipped.commandTemplate.find(tag), string::npos) << tag;
  }
  for (const char* tag : {"<note>", "Reply:"}) EXPECT_NE(shipped.summaryTemplate.find(tag), string::npos) << tag;

  // The notes are found under the rule packages by the pipeline's lookup.
  const auto notes = Prompts::loadSpecialties();
  const std::set<string> packs = {"legal", "medical"};
  const auto german = specialtyText(packs, notes, "de", EnglishVariant::us);
  ASSERT_TRUE(german);
  EXPECT_EQ(german->rfind(notes.at("legal"), 0), 0u);
  EXPECT_NE(german->find(" Also " + notes.at("medical")), string::npos);
  for (auto variant : {EnglishVariant::us, EnglishVariant::uk}) {
    const auto english = specialtyText({"medical"}, notes, "en", variant);
    ASSERT_TRUE(english);
    EXPECT_EQ(*english, notes.at(variant == EnglishVariant::uk ? "medical.en-GB" : "medical.en-US"));
  }
  EXPECT_EQ(notes.count("comment"), 0u);
}

}  // namespace
}  // namespace talvenor
