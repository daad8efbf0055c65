// The words that tell the user which clipboard text ends with the program.
#include "app/clipboard_at_quit.h"

#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "support/interface_language.h"

namespace talvenor {
namespace {

TEST(ClipboardAtQuitTest, TheNoticeNamesTheTextThatIsGone) {
  testing::InterfaceLanguage english(AppLanguage::en);
  EXPECT_EQ(clipboardEndsNotice("Blutdruck 120/80 mmHg"),
            "Talvenor has ended. No clipboard manager keeps the clipboard, so its text is gone: “Blutdruck 120/80 mmHg”");
  EXPECT_EQ(clipboardEndsNotice(""),
            "Talvenor has ended. No clipboard manager keeps the clipboard, so what was on it is gone.");
  // A long text is cut at a character boundary, never inside one.
  std::string longText;
  for (int i = 0; i < 200; ++i) longText += "ä";
  std::string cut;
  for (int i = 0; i < 119; ++i) cut += "ä";
  const std::string notice = clipboardEndsNotice(longText);
  EXPECT_EQ(notice.substr(notice.find("“")), "“" + cut + "…”");

  testing::InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(clipboardEndsNotice("Termin am 3.4."),
            "Talvenor wurde beendet. Kein Zwischenablage-Verwalter behält die Zwischenablage, daher ist dieser "
            "Text verloren: „Termin am 3.4.“");
}

}  // namespace
}  // namespace talvenor
