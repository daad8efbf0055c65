#include "ui/window/page_table.h"

namespace talvenor {

PageFactory pageFactory(MainSection section) {
  switch (section) {
    case MainSection::overview: return &makeOverviewPage;
    case MainSection::history: return &makeHistoryPage;
    case MainSection::notes: return &makeNotesPage;
    case MainSection::general: return &makeGeneralPage;
    case MainSection::keyboard: return &makeKeyboardPage;
    case MainSection::inserting: return &makeInsertingPage;
    case MainSection::audio: return &makeAudioPage;
    case MainSection::ai: return &makeAiPage;
    case MainSection::dictionary: return &makeDictionaryPage;
    case MainSection::snippets: return &makeSnippetsPage;
    case MainSection::packs: return &makePacksPage;
    case MainSection::coding: return &makeCodingPage;
    case MainSection::data: return &makeDataPage;
    case MainSection::permissions: return &makePermissionsPage;
    case MainSection::about: return &makeAboutPage;
  }
  return &makeOverviewPage;
}

QWidget* makeSectionPage(MainSection section, UiContext& context) { return pageFactory(section)(context); }

}  // namespace talvenor
