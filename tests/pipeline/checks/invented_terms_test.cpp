#include "pipeline/checks/invented_terms.h"
#include "packs/pack_lexicon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvenor {
namespace {

using namespace InventedTerms;
using Words = std::vector<std::string>;

Words added(const std::string& text, const std::string& spoken, const Words& terms = {},
            const std::string& language = "en", const PackLexicon* lexicon = nullptr) {
  return addedWords(text, spoken, terms, lexicon, language);
}

TEST(EditDistance, CountsCharactersAndStopsAtTheCap) {
  EXPECT_EQ(editDistance("kitten", "sitting", 3), 3);
  EXPECT_EQ(editDistance("kitten", "sitting", 2), 3);  // a whole row above the cap
  EXPECT_EQ(editDistance("abc", "abcdef", 1), 2);      // the length gap alone decides
  EXPECT_EQ(editDistance("", "abc", 5), 3);
  EXPECT_EQ(editDistance("abc", "", 5), 3);
  EXPECT_EQ(editDistance("", "", 0), 0);
  EXPECT_EQ(editDistance("\u00e9", "e\u0301", 0), 0);  // canonically equal
  EXPECT_EQ(editDistance("😀a", "a", 1), 1);           // one character, four bytes
  EXPECT_EQ(editDistance("dsgbo", "dsgvo", 1), 1);
}

TEST(Tokens, CutAtBlanksAndMarksAndTrimmed) {
  EXPECT_EQ(tokens("z.B. (E-Mail) 3,5 „Haus“ «x» a/b: 'ok'!"),
            (Words{"z.B", "E-Mail", "3", "5", "Haus", "x", "a/b", "ok"}));
  EXPECT_EQ(tokens("  ...  --  "), Words{});
  EXPECT_EQ(normalizedForm("Für-Größe z.B."), "furgrossezb");
}

TEST(MakeDictation, FormsNumbersAndPhoneticKeys) {
  const Dictation d = makeDictation("Data base, Arbeits platz rechner: zwölf 3,5 kg", {"DSGVO", "x"}, nullptr, true);
  EXPECT_EQ(d.words, (Words{"data", "base", "arbeits", "platz", "rechner", "zwolf", "3", "5", "kg"}));
  for (const char* form : {"database", "basearbeits", "arbeitsplatzrechner", "3", "zwolf35"}) {
    EXPECT_TRUE(d.forms.count(form)) << form;
  }
  EXPECT_FALSE(d.forms.count("databasearbeitsplatz"));
  EXPECT_EQ(d.terms, (std::unordered_set<std::string>{"dsgvo"}));  // "x" is too short
  EXPECT_EQ(d.numbers, (std::unordered_set<std::string>{"3", "5", "12"}));
  EXPECT_TRUE(d.phonetic.count("22"));    // "data"
  EXPECT_TRUE(d.phonetic.count("2218"));  // "database"
  EXPECT_FALSE(d.phonetic.count("48"));   // "kg" is too short to be keyed
  EXPECT_EQ(d.source, "data base, arbeits platz rechner: zwölf 3,5 kg");

  const Dictation english = makeDictation("Data base", {}, nullptr, false);
  EXPECT_TRUE(english.phonetic.empty());
}

TEST(AddedWords, EmptyAndIdenticalCandidatesPass) {
  EXPECT_EQ(added("", "Hallo Welt"), Words{});
  EXPECT_EQ(added("Quarterly Zephyr report", "Quarterly Zephyr report"), Words{});
  EXPECT_EQ(added("x 12345 für über the", "hallo", {}, "de"), Words{});
}

TEST(AddedWords, SourcesARewriteMayUse) {
  struct Case {
    std::string text;
    std::string spoken;
    Words terms;
    std::string language;
  };
  const std::vector<Case> cases = {
      {"Database", "the data base", {}, "en"},
      {"Arbeitsplatzrechner", "der arbeits platz rechner", {}, "de"},
      {"21st", "on the 21 of May", {}, "en"},
      {"3ten", "am 3 Mai", {}, "de"},
      {"twelve", "about 12 people", {}, "en"},
      {"twelve", "about twelve people", {}, "en"},
      {"12", "about twelve people", {}, "en"},
      {"Prozent", "um 5 % mehr", {}, "de"},
      {"Kilogramm", "wiegt 5 kg", {}, "de"},
      {"Mikrogramm", "gib 5 mcg", {}, "de"},
      {"Euro", "kostet 5 €", {}, "de"},
      {"E-Mail-Adresse", "die Adresse für die Mail", {}, "de"},
      {"bard", "bird", {}, "en"},
      {"gurdon", "garden", {}, "en"},
      {"ABC", "alpha beta charlie", {}, "en"},
      {"Nr", "die nummer", {}, "de"},
      {"Rechner", "der arbeitsplatzrechner", {}, "de"},  // the end of a spoken word
      {"Filip", "philipp", {}, "de"},                     // sounds alike in German
  };
  for (const Case& c : cases) {
    EXPECT_EQ(added(c.text, c.spoken, c.terms, c.language), Words{}) << c.text << " / " << c.spoken;
  }
}

TEST(AddedWords, ReportsWordsWithoutSource) {
  EXPECT_EQ(added("bxxd", "bird"), Words{"bxxd"});
  EXPECT_EQ(added("Please send the invoice", "please send the report"), Words{"invoice"});
  // Sound-alike tests are German only.
  EXPECT_EQ(added("Filip", "philipp", {}, "en"), Words{"Filip"});
  // A word invented twice is listed twice, in text order.
  EXPECT_EQ(added("Zebra and zebra and Lion", "and and and"), (Words{"Zebra", "zebra", "Lion"}));
  // A single piece gets no help from the piece rule.
  EXPECT_EQ(added("Xylofon-", "hallo"), Words{"Xylofon"});
}

TEST(AddedWords, KnownTermsMayDifferByAThird) {
  // Three substitutions in nine characters: a known term (limit 3) passes,
  // any other word (limit 2) does not.
  EXPECT_EQ(added("abcdefxyz", "abcdefghi", {"abcdefxyz"}), Words{});
  EXPECT_EQ(added("abcdefxyz", "abcdefghi"), Words{"abcdefxyz"});
  // The pack lexicon counts like the vocabulary.
  PackLexicon lexicon;
  lexicon.compact["abcdefxyz"] = {"AbcdefXyz"};
  EXPECT_EQ(added("abcdefxyz", "abcdefghi", {}, "en", &lexicon), Words{});
}

TEST(AddedWords, AMultiWordTermCoversAllItsTokens) {
  EXPECT_EQ(added("Qzorg Lubq Maxx", "zorglub max"), (Words{"Qzorg", "Lubq"}));
  EXPECT_EQ(added("Qzorg Lubq Maxx", "zorglub max", {"Qzorg Lubq Maxx"}), Words{});
}

TEST(ChangedAbbreviations, IsAbbreviation) {
  for (const char* yes : {"PDF", "DSGVO", "iOS", "MP3", "A4", "H2O", "4x", "3te", "USB-C", "x/PDF"}) {
    EXPECT_TRUE(isAbbreviation(yes)) << yes;
  }
  for (const char* no : {"3rd", "21ST", "2nd", "123", "E-Mail", "Bonn", "e-mail", "Ab", "", "A-B"}) {
    EXPECT_FALSE(isAbbreviation(no)) << no;
  }
}

TEST(ChangedAbbreviations, ReportsLostAbbreviations) {
  auto changed = [](const std::string& text, const std::string& spoken, const Words& terms = {},
                    const std::string& language = "en", const PackLexicon* lexicon = nullptr) {
    return changedAbbreviations(text, spoken, terms, lexicon, language);
  };
  EXPECT_EQ(changed("Something else entirely.", "please send the letter"), Words{});
  EXPECT_EQ(changed("Please send the document.", "please send the PDF"), Words{"PDF"});
  EXPECT_EQ(changed("Please send the pdf file.", "please send the PDF"), Words{});
  EXPECT_EQ(changed("Bitte die pdf-Datei schicken.", "bitte das PDF schicken", {}, "de"), Words{});
  EXPECT_EQ(changed("the floor", "the 3rd floor"), Words{});
  EXPECT_EQ(changed("the sheet", "the A4 sheet"), Words{"A4"});
  EXPECT_EQ(changed("A4 and more", "A4 and A4 again A4"), Words{});
  EXPECT_EQ(changed("nothing", "A4 and A4"), (Words{"A4", "A4"}));

  // Self-corrections within six tokens excuse an abbreviation.
  EXPECT_EQ(changed("MP4", "MP3 sorry MP4", {}, "de"), Words{});
  EXPECT_EQ(changed("MP4", "MP3 sorry MP4", {}, "en"), Words{});
  EXPECT_EQ(changed("MP4", "MP3 nein MP4", {}, "de"), Words{});
  for (const char* german : {"nein", "quatsch", "no", "moment", "meine"}) {
    EXPECT_EQ(changed("MP4", std::string("MP3 ") + german + " MP4", {}, "en"), Words{"MP3"}) << german;
  }
  EXPECT_EQ(changed("MP4", "MP3 a b c d e f sorry MP4", {}, "de"), Words{"MP3"});  // seven tokens on
  EXPECT_EQ(changed("MP4", "MP3 a b c d e sorry MP4", {}, "de"), Words{});           // six tokens on

  // Near a known term.
  EXPECT_EQ(changed("Die DSGVO gilt.", "die DSGBO gilt", {"DSGVO"}, "de"), Words{});
  EXPECT_EQ(changed("Die DSGVO gilt.", "die DSGBO gilt", {}, "de"), Words{"DSGBO"});
  PackLexicon lexicon;
  lexicon.compact["dsgvo"] = {"DSGVO"};
  EXPECT_EQ(changed("Die DSGVO gilt.", "die DSGBO gilt", {}, "de", &lexicon), Words{});
  // A spoken term is not excused by a shorter known term.
  EXPECT_EQ(changed("ABCD", "ABCDE", {"ABCDE", "ABCD"}), Words{"ABCDE"});
  EXPECT_EQ(changed("ABCD", "ABCDE", {"ABCD"}), Words{});
}

}  // namespace
}  // namespace talvenor
