#include "pipeline/spoken/email_addresses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talvenor {
namespace {

using namespace TextTransforms;

struct Case {
  std::string input;
  std::string expected;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(spokenEmailAddresses(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(SpokenEmailAddresses, FullySpokenAddressesInGermanAndEnglish) {
  expectAll({
      {"Schreib an Max at Firma punkt de", "Schreib an max@firma.de"},
      {"Schreib an max Klammeraffe firma punkt de bitte", "Schreib an max@firma.de bitte"},
      {"Schreib an max ät firma Punkt de.", "Schreib an max@firma.de."},
      {"Schreib an max Klammer affe firma punkt de", "Schreib an max@firma.de"},
      {"mail anna punkt schmidt at firma punkt de today", "mail anna.schmidt@firma.de today"},
      {"write to john dot doe at example dot co dot uk", "write to john.doe@example.co.uk"},
      {"send it to info at shop.example dot com", "send it to info@shop.example.com"},
      {"my address is jane at mail punkt email", "my address is jane@mail.email"},
  });
}

TEST(SpokenEmailAddresses, DomainsSpokenWordByWord) {
  expectAll({
      // A standalone top-level domain closed by a full stop: the stop stays behind.
      {"Schreib an anna at firma com.", "Schreib an anna@firma.com."},
      {"Schreib an anna at firma de, danke", "Schreib an anna@firma.de, danke"},
      // "it" is a top-level domain but never stands alone.
      {"Schreib an anna at firma it und", "Schreib an anna at firma it und"},
      {"Schreib an anna at firma minus name punkt de", "Schreib an anna@firma-name.de"},
      {"Schreib an anna at firma bindestrich name punkt de", "Schreib an anna@firma-name.de"},
      {"Schreib an anna at firma punkte", "Schreib an anna@firma.de"},
      {"Schreib an anna at firmapunkte", "Schreib an anna@firma.de"},
      {"Schreib an anna at firmaminusname com.", "Schreib an anna@firma-name.com."},
      {"Schreib an anna at firmadot com", "Schreib an anna@firma.com"},
      {"meet me at home today.", "meet me at home today."},
      {"Äpfel, Birnen et cetera.", "Äpfel, Birnen et cetera."},
      {"Obst et cetera punkt de", "Obst et cetera punkt de"},
  });
}

TEST(SpokenEmailAddresses, AtGluedToTheDomain) {
  expectAll({
      {"anna atfirma punkt de", "anna@firma.de"},
      {"  anna atfirma punkt de.", "  anna@firma.de."},
      {"Die Adresse: anna atfirma punkt de bitte", "Die Adresse: anna@firma.de bitte"},
      {"Send it to anna atfirma dot com today", "Send it to anna@firma.com today"},
      {"Die Mailadresse lautet anna atfirma punkt de", "Die Mailadresse lautet anna@firma.de"},
      // Inside a sentence without a cue word the words stay.
      {"Ich sah anna atfirma punkt de gestern", "Ich sah anna atfirma punkt de gestern"},
  });
}

TEST(SpokenEmailAddresses, NameWithAFullStopInPlaceOfTheAtSign) {
  expectAll({
      {"Schreib Anna.firma.de noch heute", "Schreib anna@firma.de noch heute"},
      {"Schreib an anna.firma.de", "Schreib an anna@firma.de"},
      {"Schreib an anna.mein-shop.co.uk", "Schreib an anna@mein-shop.co.uk"},
      // Lower case without a cue word, and www., stay web addresses.
      {"Siehe anna.firma.de", "Siehe anna.firma.de"},
      {"Siehe Www.firma.de", "Siehe Www.firma.de"},
      {"Siehe www.firma.de", "Siehe www.firma.de"},
  });
}

TEST(SpokenEmailAddresses, EverydaySentencesAndWebDomainsStayAsTheyAre) {
  expectAll({
      {"Please look at the email.", "Please look at the email."},
      {"Meet me at the office online.", "Meet me at the office online."},
      {"Meet me at office online.", "Meet me at office online."},
      {"Wir treffen uns at the shop online.", "Wir treffen uns at the shop online."},
      {"look at me online", "look at me online"},
      {"The meeting is at Zoom com.", "The meeting is at Zoom com."},
      {"I'll see you at the office tomorrow.", "I'll see you at the office tomorrow."},
      {"I ordered it from Amazon.co.uk yesterday.", "I ordered it from Amazon.co.uk yesterday."},
      {"Bestell es an amazon.co.uk", "Bestell es an amazon.co.uk"},
      {"Bestell es an amazon.CO.uk", "Bestell es an amazon.CO.uk"},
      {"Amazon.co.uk", "Amazon.co.uk"},
      {"See Example.org.uk today", "See Example.org.uk today"},
  });
  // The same words with a spoken dot are still an address.
  EXPECT_EQ(spokenEmailAddresses("write to anna at the office dot com"), "write to anna@theoffice.com");
}

// The local part is taken whole: words joined by spoken dots, underscores
// or hyphens, and a number spoken after the name as its digits. Where the
// name's start is unclear nothing is built.
TEST(SpokenEmailAddresses, TheWholeLocalPartOrNoAddress) {
  expectAll({
      {"Meine Adresse ist max punkt mustermann zweiundachtzig at gmx punkt de",
       "Meine Adresse ist max.mustermann82@gmx.de"},
      {"Schreib an anna unterstrich berger at web punkt de", "Schreib an anna_berger@web.de"},
      {"my email is john underscore smith at gmail dot com", "my email is john_smith@gmail.com"},
      {"contact jane dot doe nineteen eighty four at outlook dot com", "contact jane.doe1984@outlook.com"},
      {"Die Adresse lautet mustermann zweiundachtzig at gmx punkt de", "Die Adresse lautet mustermann82@gmx.de"},
      {"max minus meier acht zwei at firma punkt de", "max-meier82@firma.de"},
      {"Adresse: lisa punkt weber 2024 at firma punkt de", "Adresse: lisa.weber2024@firma.de"},
      {"Schreib an max punkt mustermann at gmx de", "Schreib an max.mustermann@gmx.de"},
      {"write to tom dot lee seven at mail dot com.", "write to tom.lee7@mail.com."},
      // Where the name begins cannot be told: the words stay.
      {"Bitte max mustermann zweiundachtzig at gmx punkt de anschreiben",
       "Bitte max mustermann zweiundachtzig at gmx punkt de anschreiben"},
      {"ask bob smith forty two at gmail dot com", "ask bob smith forty two at gmail dot com"},
      {"Bitte max mustermann zweiundachtzig at gmx de", "Bitte max mustermann zweiundachtzig at gmx de"},
      // What converts today still does.
      {"mail anna punkt schmidt at firma punkt de today", "mail anna.schmidt@firma.de today"},
      {"Schreib an anna at firma minus name punkt de", "Schreib an anna@firma-name.de"},
  });
}

TEST(SpokenEmailAddresses, AnAddressAlreadyWrittenIsNotReadAgain) {
  EXPECT_EQ(spokenEmailAddresses("a at b at c punkt de"), "a at b@c.de");
  EXPECT_EQ(spokenEmailAddresses("Kopie an Bob at x.de, an anna at firma punkt de"),
            "Kopie an bob@x.de, an anna@firma.de");
}

TEST(NormalizeEmailAddresses, LowerCaseAsciiWithUmlautsSpeltOut) {
  const std::vector<Case> cases = {
      {"Mail an Müller@Firma.de.", "Mail an mueller@firma.de."},
      {"José@Beispiel.es", "jose@beispiel.es"},
      {"STRASSE: Straße@Größe.de", "STRASSE: strasse@groesse.de"},
      {"no address: Müller at Firma", "no address: Müller at Firma"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeEmailAddresses(c.input), c.expected) << c.input;
  EXPECT_EQ(asciiEmailAddress("Zoë.Ünal@Café.de"), "zoe.uenal@cafe.de");
}

TEST(RepairEmailAddresses, PutsBackWhatTheRewriteDamaged) {
  const std::string reference = "Bitte an anna.mueller@firma-x.de schicken";
  const std::vector<Case> cases = {
      {"Bitte an anna.mueller firma-x.de schicken.", "Bitte an anna.mueller@firma-x.de schicken."},
      {"Bitte an anna.mueller.firma-x.de schicken.", "Bitte an anna.mueller@firma-x.de schicken."},
      {"Bitte an anna.muellerfirma-x.de schicken.", "Bitte an anna.mueller@firma-x.de schicken."},
      {"Bitte an Anna.Müller.Firma-X.de schicken.", "Bitte an anna.mueller@firma-x.de schicken."},
      // Present in other capitals: left alone, then lower-cased.
      {"Bitte an Anna.Mueller@Firma-X.de schicken.", "Bitte an anna.mueller@firma-x.de schicken."},
      // Nothing that looks like the address: unchanged.
      {"Bitte schicken.", "Bitte schicken."},
  };
  for (const Case& c : cases) EXPECT_EQ(repairEmailAddresses(c.input, reference), c.expected) << c.input;
}

TEST(RepairEmailAddresses, SpecialCharactersOfTheAddressAreMatchedLiterally) {
  EXPECT_EQ(repairEmailAddresses("write a+b.c firm.io now", "write a+b.c@firm.io now"), "write a+b.c@firm.io now");
  // "." in the reference must not match any character.
  EXPECT_EQ(repairEmailAddresses("write aXb firmXio now", "write a.b@firm.io now"), "write aXb firmXio now");
}

TEST(DomainAtoms, SplitsOneSpokenWord) {
  using A = Atom;
  const std::vector<std::pair<std::string, std::vector<Atom>>> cases = {
      {"punkt", {A::dot()}},
      {"dot", {A::dot()}},
      {"punkte", {A::dot(), A::name("de")}},
      {"firmapunkte", {A::name("firma"), A::dot(), A::name("de")}},
      {"xpunkte", {A::name("xpunkte")}},  // too short to hold a name before "punkte"
      {"minus", {A::dash()}},
      {"bindestrich", {A::dash()}},
      {"firmaminusname", {A::name("firma"), A::dash(), A::name("name")}},
      {"minusx", {A::dash(), A::name("x")}},
      {"abdot", {A::name("ab"), A::dot()}},
      {"xdot", {A::name("xdot")}},
      {"firmapunkt", {A::name("firma"), A::dot()}},
      {"firma", {A::name("firma")}},
  };
  for (const auto& [word, atoms] : cases) EXPECT_EQ(domainAtoms(word), atoms) << word;
}

TEST(ParseSpokenDomain, ReturnsTheDomainAndHowMuchItTook) {
  auto parsed = parseSpokenDomain("firma com. und so");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->domain, "firma.com");
  EXPECT_EQ(parsed->length, std::string("firma com").size());

  parsed = parseSpokenDomain("Firma punkt DE!");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->domain, "firma.de");
  EXPECT_EQ(parsed->length, std::string("Firma punkt DE").size());

  // A dot with no name before it builds nothing, and later words are not tried.
  EXPECT_FALSE(parseSpokenDomain("punkt de und firma punkt de"));
  // The top-level domain must come within five words.
  EXPECT_FALSE(parseSpokenDomain("a b c d e punkt de"));
  EXPECT_FALSE(parseSpokenDomain(""));
  EXPECT_FALSE(parseSpokenDomain("the email.", "look"));
  EXPECT_FALSE(parseSpokenDomain("home com.", "me"));
  EXPECT_TRUE(parseSpokenDomain("home com.", "anna"));
}

// "x at y punkt de" in many spellings: the plain forms become the address,
// and nothing of the noise around them may crash or lose text.
TEST(SpokenEmailAddresses, GeneratedSpokenAddresses) {
  const std::vector<std::string> names = {"anna", "Max", "j", "info", "büro", "x_1", "a-b", "kontakt2"};
  const std::vector<std::string> ats = {"at", "At", "AT", "ät", "Klammeraffe", "@"};
  const std::vector<std::string> domains = {"firma", "beispiel", "t-online", "xy", "müller", "shop24"};
  const std::vector<std::string> dots = {"punkt", "Punkt", "dot", "DOT"};
  const std::vector<std::string> ends = {"", ".", "!", " bitte", ", danke."};
  int checked = 0;
  for (const auto& name : names) {
    for (const auto& at : ats) {
      for (const auto& domain : domains) {
        for (const auto& dot : dots) {
          for (const auto& end : ends) {
            const std::string input = name + " " + at + " " + domain + " " + dot + " de" + end;
            const std::string expected = asciiEmailAddress(name + "@" + domain + ".de") + end;
            ASSERT_EQ(spokenEmailAddresses(input), expected) << input;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(SpokenEmailAddresses, GeneratedNoiseNeverCrashesOrLosesWords) {
  const std::vector<std::string> pieces = {
      "at", "ät", "et", "cetera", "@", "punkt", "punkte", "dot", "minus", "de", "com", "it", "co", "uk",
      "firma", "x", ".", ",", "!", "Klammer", "affe", "Anna.", "www.", "😀", "e\u0301", "ß", "\n", "\t",
      "firmapunkte", "a.b.", "..", "-", "--", "an", "to", "Adresse:", "is", "\xff", "Ä"};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int round = 0; round < 600; ++round) {
    std::string input;
    const int count = 1 + static_cast<int>(next() % 12);
    for (int i = 0; i < count; ++i) {
      if (i > 0 && next() % 4 != 0) input += ' ';
      input += pieces[next() % pieces.size()];
    }
    const std::string output = spokenEmailAddresses(input);
    // Words without any "at" sign, "at" word or full stop never change.
    if (input.find('@') == std::string::npos && input.find("at") == std::string::npos &&
        input.find("ät") == std::string::npos && input.find("et") == std::string::npos &&
        input.find("Klammer") == std::string::npos && input.find('.') == std::string::npos) {
      EXPECT_EQ(output, input);
    }
    // Deterministic, and running the repair against itself changes nothing more.
    EXPECT_EQ(spokenEmailAddresses(input), output);
    EXPECT_EQ(repairEmailAddresses(output, output), normalizeEmailAddresses(output));
  }
}

}  // namespace
}  // namespace talvenor
