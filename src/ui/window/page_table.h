#pragma once
// The page of each section. Every section has its own factory in
// ui/window/pages/<section>.cpp; a page's issue replaces the body of that one
// function (and links its library in ui/window/CMakeLists.txt).
#include <QWidget>

#include "ui/kit/ui_context.h"
#include "ui/kit/main_section.h"

namespace talvenor {

using PageFactory = QWidget* (*)(UiContext& context);

QWidget* makeOverviewPage(UiContext& context);
QWidget* makeHistoryPage(UiContext& context);
QWidget* makeNotesPage(UiContext& context);
QWidget* makeGeneralPage(UiContext& context);
QWidget* makeKeyboardPage(UiContext& context);
QWidget* makeInsertingPage(UiContext& context);
QWidget* makeAudioPage(UiContext& context);
QWidget* makeAiPage(UiContext& context);
QWidget* makeDictionaryPage(UiContext& context);
QWidget* makeSnippetsPage(UiContext& context);
QWidget* makePacksPage(UiContext& context);
QWidget* makeCodingPage(UiContext& context);
QWidget* makeDataPage(UiContext& context);
QWidget* makePermissionsPage(UiContext& context);
QWidget* makeAboutPage(UiContext& context);

PageFactory pageFactory(MainSection section);
// A fresh page for the section; the caller owns it.
QWidget* makeSectionPage(MainSection section, UiContext& context);

}  // namespace talvenor
