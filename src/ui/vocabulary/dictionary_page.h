#pragma once
// The page of the section "dictionary": the personal dictionary as a
// searchable, sortable table, the suggestions learnt from corrections, the
// term editor, and import and export.
#include <QPointer>
#include <memory>

#include "ui/kit/ui_context.h"
#include "ui/vocabulary/import_preview.h"
#include "ui/vocabulary/list_page.h"
#include "ui/vocabulary/suggestions_box.h"
#include "ui/vocabulary/term_editor.h"

namespace talvenor {

class DictionaryPage final : public ListPage {
 public:
  // Needs `context.state`; the suggestions, panels and queue are optional.
  explicit DictionaryPage(UiContext& context, QWidget* parent = nullptr);
  // The same over a given store (tests build it without the program's state).
  DictionaryPage(UiContext& context, PersonalizationStore& store, QWidget* parent = nullptr);
  ~DictionaryPage() override;

  DictionarySection& section() { return *section_; }
  SuggestionsBox* suggestions() const { return suggestions_; }
  // The open sheets; null while closed.
  TermEditor* editor() const { return editor_; }
  ImportPreview* preview() const { return preview_; }

 protected:
  void addItem() override { section_->addTerm(); }
  void editFirst(const std::set<Uuid>& ids) override { section_->editFirst(ids); }
  void fillContextMenu(QMenu& menu, const std::set<Uuid>& rows) override;
  void startImport() override { section_->startImport(); }
  void exportAs(TransferFormats::FileFormat format) override { section_->exportAs(format); }

 private:
  void sheetsChanged();

  std::unique_ptr<DictionarySection> section_;
  SuggestionsBox* suggestions_ = nullptr;
  QPointer<TermEditor> editor_;
  QPointer<ImportPreview> preview_;
};

}  // namespace talvenor
