#include "ui/vocabulary/dictionary_page.h"

#include <QMenu>
#include <algorithm>

#include "core/base/localization.h"
#include "state/app_state.h"

namespace talvenor {

DictionaryPage::DictionaryPage(UiContext& context, QWidget* parent) : DictionaryPage(context, context.state->store(), parent) {}

DictionaryPage::DictionaryPage(UiContext& context, PersonalizationStore& store, QWidget* parent)
    : ListPage(MainSection::dictionary, "dictionary", context.queue, parent) {
  section_ = std::make_unique<DictionarySection>(store, ListTools{context.filePanels, this, alert(), context.clipboard, context.queue});
  if (context.suggestions) suggestions_ = new SuggestionsBox(*context.suggestions, store, this);
  ListPageTexts texts;
  texts.searchPrompt = localized("Search terms");
  texts.keyTitle = localized("Term");
  texts.detailTitle = localized("Misheard as");
  texts.emptySymbol = "character.book.closed";
  texts.emptyTitle = localized("No terms yet");
  texts.emptyDescription = localized(
      "Add names, technical terms and abbreviations that should always be spelled exactly like this. Under "
      "“Misheard as” you can add typical recognition mistakes.");
  texts.emptyButton = localized("Add term");
  build(*section_, texts, suggestions_);
  section_->onSheetChanged = [this] { sheetsChanged(); };
  // An open preview counts against the list as it is now.
  auto rows = section_->onRowsChanged;
  section_->onRowsChanged = [this, rows] {
    rows();
    if (preview_) preview_->listChanged();
  };
}

DictionaryPage::~DictionaryPage() {
  detach();
  section_->onSheetChanged = nullptr;
  section_->onRowsChanged = nullptr;
  delete editor_;
  delete preview_;
}

void DictionaryPage::fillContextMenu(QMenu& menu, const std::set<Uuid>& rows) {
  if (rows.size() != 1) return;
  const Uuid id = *rows.begin();
  const auto& entries = section_->entries();
  if (std::none_of(entries.begin(), entries.end(), [&](const DictionaryEntry& e) { return e.id == id; })) return;
  QAction* edit = menu.addAction(QString::fromStdString(localized("Edit …")));
  connect(edit, &QAction::triggered, this, [this, id] { section_->editFirst({id}); });
}

void DictionaryPage::sheetsChanged() {
  syncSheet(
      editor_, section_->editing().has_value(),
      [this] {
        return new TermEditor(*section_->editing(), section_->entries(),
                              [this](DictionaryEntry entry) { section_->save(entry); }, this);
      },
      [this] { section_->closeEditor(); });
  syncSheet(
      preview_, section_->pendingImport().has_value(),
      [this] {
        return new ImportPreview(ImportPreviewModel::of<DictionaryEntry>(
                                     *section_->pendingImport(), [this](const auto& plan) { section_->applyImport(plan); }),
                                 this);
      },
      [this] { section_->closeImport(); });
}

}  // namespace talvenor
