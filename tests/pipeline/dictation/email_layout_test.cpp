/*
 * Checks how dictated text is laid out as an e-mail: the subject is split off, greeting and
 * closing get lines of their own, the body is cut into paragraphs, and greetings or closings the
 * speaker did not say are taken out again. The functions take text and return text, so most tests
 * are tables of input and expected output. Removal also leaves a notice in the log, which its
 * tests read through a capture.
 */
#include "pipeline/dictation/email_layout.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using Split = std::optional<std::pair<std::string, std::string>>;

// No value means that the text has no subject line, while an empty second string means a subject
// with nothing after it. Callers have to tell the two apart.
TEST(EmailSubject, SplitsSpokenSubjectLines) {
  struct Case {
    const char* text;
    Split expected;
  };
  // The subject ends at a spoken "Punkt", at a sentence mark or at a line feed, whichever comes
  // first, and gets a capital letter. Keywords count only as whole words, so "Punktlandung" does
  // not end it and "Betreffend" does not begin it. The keyword has to open the text and be
  // followed by more than punctuation.
  const Case cases[] = {
      {"Betreff Doppelpunkt Angebot für Mai Punkt Hallo Frau Meier, anbei das Angebot.",
       Split({"Angebot für Mai", "Hallo Frau Meier, anbei das Angebot."})},
      {"betreff: test", Split({"Test", ""})},
      {"  Betreff, Rechnung März! Rest", Split({"Rechnung März", "Rest"})},
      {"Betreff Termin am Montag", Split({"Termin am Montag", ""})},
      {"Betreff Zeile eins\nZeile zwei. Mehr", Split({"Zeile eins", "Zeile zwei. Mehr"})},
      {"Betreff Update Punktlandung erreicht. Danke", Split({"Update Punktlandung erreicht", "Danke"})},
      {"Betreffend die Rechnung vom Mai", std::nullopt},
      {"Betreff, , .", std::nullopt},
      {"Hallo Betreff test", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EmailLayout::splitSubject(c.text), c.expected) << c.text;
  }
}

TEST(EmailLayoutFormat, GreetingLines) {
  struct Case {
    const char* text;
    std::optional<std::string> language;
    const char* expected;
  };
  // The greeting ends in a comma even where a full stop was dictated, but an exclamation mark
  // stays. The language decides how the body goes on after the comma: German makes "Wie" small,
  // English makes "wie" large. After the exclamation mark "Toll" keeps its capital.
  const Case cases[] = {
      {"Sehr geehrte Damen und Herren, vielen Dank für die Nachricht.", "de",
       "Sehr geehrte Damen und Herren,\n\nvielen Dank für die Nachricht."},
      {"Hallo Dr. Müller, ich sende die Unterlagen.", "de", "Hallo Dr. Müller,\n\nich sende die Unterlagen."},
      {"Hallo, Max. Wie geht's?", "de", "Hallo Max,\n\nwie geht's?"},
      {"Hi, Max. wie geht's?", "en", "Hi Max,\n\nWie geht's?"},
      {"Hallo, wie geht's.", "de", "Hallo,\n\nwie geht's."},
      {"hallo Anna! Toll, dass du kommst.", "de", "Hallo Anna!\n\nToll, dass du kommst."},
      {"Hallo Anna, Schön, dass du kommst.", "de", "Hallo Anna,\n\nschön, dass du kommst."},
      {"Dear Tom. Thanks for the files.", "en", "Dear Tom,\n\nThanks for the files."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EmailLayout::format(c.text, c.language), c.expected) << c.text;
  }
}

TEST(EmailLayoutFormat, WhatIsNoGreeting) {
  // Eight words before the mark, a letter glued to the phrase, and no mark at all.
  for (const char* text : {"Hallo an alle Leute aus dem ganzen Team, heute gibt es Kuchen.",
                           "Hallotest ist ein Wort, sonst nichts.", "Hallo zusammen ohne Zeichen"}) {
    EXPECT_EQ(EmailLayout::format(text, "de"), text) << text;
  }
  // Returned byte for byte, surrounding white space included.
  EXPECT_EQ(EmailLayout::format("  nur ein Satz.  \n", "de"), "  nur ein Satz.  \n");
  EXPECT_EQ(EmailLayout::format(" \n ", "de"), " \n ");
}

TEST(EmailLayoutFormat, ClosingBlocks) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The name moves to a line below the closing phrase. The comma depends on the phrase and not on
  // the language passed in: "Best regards," keeps it although the code is "de", while the German
  // phrases lose it.
  const Case cases[] = {
      {"Bis dann. Viele Grüße", "Bis dann.\n\nViele Grüße"},
      {"Bis dann. Viele Grüße, Anna Maria Schmidt", "Bis dann.\n\nViele Grüße\nAnna Maria Schmidt"},
      {"See you. Best regards, Anna", "See you.\n\nBest regards,\nAnna"},
      {"Bis morgen. lg Tom", "Bis morgen.\n\nLG\nTom"},
      {"Alles klar. mit freundlichen Grüßen", "Alles klar.\n\nMit freundlichen Grüßen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EmailLayout::format(c.text, "de"), c.expected) << c.text;
  }
  // Not closings: more than four words follow, a lower-case word follows, or
  // the phrase does not start a sentence.
  for (const char* text : {"Bis dann. Viele Grüße an die ganze liebe Familie",
                           "Bis dann. Viele Grüße von mir", "Ich sage, danke für alles"}) {
    // A rejected closing must not leave traces, such as a changed capital or a new line, so the
    // whole text is compared with the input.
    EXPECT_EQ(EmailLayout::format(text, "de"), text) << text;
  }
}

TEST(EmailLayoutFormat, BodyParagraphs) {
  // Two short sentences stay together in one paragraph; the three in the next case are set apart.
  EXPECT_EQ(EmailLayout::format("Hallo Tom, vielen Dank für Ihre Nachricht. Gut.", "de"),
            "Hallo Tom,\n\nvielen Dank für Ihre Nachricht. Gut.");
  EXPECT_EQ(EmailLayout::format("Hallo Tom, vielen Dank für Ihre Nachricht. Das Treffen passt. "
                                "Ich freue mich auf Ihre Antwort.",
                                "de"),
            "Hallo Tom,\n\nvielen Dank für Ihre Nachricht.\n\nDas Treffen passt.\n\n"
            "Ich freue mich auf Ihre Antwort.");
  // A body with line feeds keeps its lines; only the last list item loses the
  // sentences dictated after it.
  EXPECT_EQ(EmailLayout::format("Hallo Tom,\n1. Erstens das.\n2. Zweitens das. Danach noch etwas.", "de"),
            "Hallo Tom,\n\n1. Erstens das.\n2. Zweitens das.\n\nDanach noch etwas.");
}

// The full stop after "2" belongs to the number and ends no sentence. The blank after a sentence
// stays with it, so joining the pieces gives back the input.
TEST(EmailLayoutSentences, EnumerationNumbersStayWithTheirItem) {
  const auto s = EmailLayout::sentences("Punkt 2. Zweitens das. Danach.", "de");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "Punkt 2. Zweitens das. ");
  EXPECT_EQ(s[1], "Danach.");
}

// The reply of the model is compared with the words actually spoken, and a greeting or closing
// missing there is dropped. When the greeting goes, the next sentence takes over the start of the
// text and its capital letter: "ich" becomes "Ich".
TEST(RemoveUnspokenGreeting, DropsWhatWasNotSaid) {
  testing::LogCapture log;
  EXPECT_EQ(removeUnspokenGreeting("Hallo Max,\nich schicke dir die Datei.", "ich schicke dir die Datei",
                                   std::nullopt),
            "Ich schicke dir die Datei.");
  // Has to be checked before the calls below, which could add notices of their own.
  EXPECT_EQ(log.messages(LogLevel::notice),
            std::vector<std::string>{"removed a greeting or closing that was not spoken"});
  // A spoken name keeps its own line.
  EXPECT_EQ(removeUnspokenGreeting("Hallo Max,\nich schicke dir die Datei.", "Max, ich schicke dir die Datei",
                                   std::nullopt),
            "Max,\n\nich schicke dir die Datei.");
  // Closing written by the model, name not spoken.
  EXPECT_EQ(removeUnspokenGreeting("Die Datei kommt morgen.\nViele Grüße, Max", "die datei kommt morgen",
                                   std::nullopt),
            "Die Datei kommt morgen.");
  // ... while a spoken name stays under the text.
  EXPECT_EQ(removeUnspokenGreeting("Die Datei kommt morgen.\nViele Grüße, Max", "die datei kommt morgen max",
                                   std::nullopt),
            "Die Datei kommt morgen.\n\nMax");
}

// Nothing is removed if the words were spoken or if the instruction asks for a greeting or
// signature, in whatever case it is written.
TEST(RemoveUnspokenGreeting, KeepsWhatWasSaidOrAskedFor) {
  testing::LogCapture log;
  const char* text = "Hallo Max,\nich schicke dir die Datei.";
  EXPECT_EQ(removeUnspokenGreeting(text, "hallo max ich schicke dir die Datei", std::nullopt), text);
  EXPECT_EQ(removeUnspokenGreeting(text, "ich schicke dir die Datei", std::string("Mit ANREDE bitte")), text);
  // The greeting is the whole text here; removing it would leave nothing, so it stays although it
  // was not spoken.
  EXPECT_EQ(removeUnspokenGreeting("Hallo Max,", "ich schicke", std::nullopt), "Hallo Max,");
  const char* closing = "Die Datei kommt.\nViele Grüße, Max";
  EXPECT_EQ(removeUnspokenGreeting(closing, "die datei kommt viele grüße max", std::nullopt), closing);
  EXPECT_EQ(removeUnspokenGreeting(closing, "die datei kommt", std::string("mit Signatur")), closing);
  // Unchanged text must not be logged as a removal in any of the calls above.
  EXPECT_TRUE(log.messages(LogLevel::notice).empty());
}

// Spellings with "ß" and "ss" become equal, as do capitals and small letters. A combining accent
// belongs to its word and does not cut it, but it is not merged with the single-character form
// either. Digits form words of their own, as the "2" after the hyphen shows.
TEST(EmailNormalizedWords, FoldsSharpSAndCutsAtNonLetters) {
  EXPECT_EQ(EmailLayout::normalizedWords("Grüß Gott! e\u0301t\u00e9-2"),
            (std::vector<std::string>{"grüss", "gott", "e\u0301t\u00e9", "2"}));
}

}  // namespace
}  // namespace talvenor
