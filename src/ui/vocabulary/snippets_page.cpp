#include "ui/vocabulary/snippets_page.h"

#include <QMenu>
#include <algorithm>

#include "core/base/localization.h"
#include "state/app_state.h"

namespace talvenor {

SnippetsPage::SnippetsPage(UiContext& context, QWidget* parent) : SnippetsPage(context, context.state->store(), parent) {}

SnippetsPage::SnippetsPage(UiContext& context, PersonalizationStore& store, QWidget* parent)
    : ListPage(MainSection::snippets, "snippets", context.queue, parent) {
  section_ = std::make_unique<SnippetSection>(store, ListTools{context.filePanels, this, alert(), context.clipboard, context.queue});
  ListPageTexts texts;
  texts.searchPrompt = localized("Search snippets");
  texts.keyTitle = localized("Trigger");
  texts.detailTitle = localized("Text");
  texts.detailLines = 2;
  texts.emptySymbol = "text.badge.plus";
  texts.emptyTitle = localized("No snippets yet");
  texts.emptyDescription = localized(
      "When you say the trigger, Talvenor inserts the stored text, e.g. “my address” → your full address.");
  texts.emptyButton = localized("Add snippet");
  build(*section_, texts, nullptr);
  section_->onSheetChanged = [this] { sheetsChanged(); };
  // An open preview counts against the list as it is now.
  auto rows = section_->onRowsChanged;
  section_->onRowsChanged = [this, rows] {
    rows();
    if (preview_) preview_->listChanged();
  };
}

SnippetsPage::~SnippetsPage() {
  detach();
  section_->onSheetChanged = nullptr;
  section_->onRowsChanged = nullptr;
  delete editor_;
  delete preview_;
}

void SnippetsPage::fillContextMenu(QMenu& menu, const std::set<Uuid>& rows) {
  if (rows.size() != 1) return;
  const Uuid id = *rows.begin();
  const auto& entries = section_->snippets();
  if (std::none_of(entries.begin(), entries.end(), [&](const Snippet& e) { return e.id == id; })) return;
  QAction* edit = menu.addAction(QString::fromStdString(localized("Edit …")));
  connect(edit, &QAction::triggered, this, [this, id] { section_->editFirst({id}); });
  QAction* copy = menu.addAction(QString::fromStdString(localized("Copy text")));
  connect(copy, &QAction::triggered, this, [this, id] { section_->copyText(id); });
}

void SnippetsPage::sheetsChanged() {
  syncSheet(
      editor_, section_->editing().has_value(),
      [this] {
        return new SnippetEditor(*section_->editing(), section_->snippets(),
                              [this](Snippet snippet) { section_->save(snippet); }, this);
      },
      [this] { section_->closeEditor(); });
  syncSheet(
      preview_, section_->pendingImport().has_value(),
      [this] {
        return new ImportPreview(ImportPreviewModel::of<Snippet>(
                                     *section_->pendingImport(), [this](const auto& plan) { section_->applyImport(plan); }),
                                 this);
      },
      [this] { section_->closeImport(); });
}

}  // namespace talvenor
