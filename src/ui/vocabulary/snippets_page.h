#pragma once
// The page of the section "snippets": the snippets as a searchable, sortable
// table, the snippet editor, copying a text, and import and export.
#include <QPointer>
#include <memory>

#include "ui/kit/ui_context.h"
#include "ui/vocabulary/import_preview.h"
#include "ui/vocabulary/list_page.h"
#include "ui/vocabulary/snippet_editor.h"

namespace talvenor {

class SnippetsPage final : public ListPage {
 public:
  // Needs `context.state`; the panels, clipboard and queue are optional.
  explicit SnippetsPage(UiContext& context, QWidget* parent = nullptr);
  // The same over a given store (tests build it without the program's state).
  SnippetsPage(UiContext& context, PersonalizationStore& store, QWidget* parent = nullptr);
  ~SnippetsPage() override;

  SnippetSection& section() { return *section_; }
  SnippetEditor* editor() const { return editor_; }
  ImportPreview* preview() const { return preview_; }

 protected:
  void addItem() override { section_->addSnippet(); }
  void editFirst(const std::set<Uuid>& ids) override { section_->editFirst(ids); }
  void fillContextMenu(QMenu& menu, const std::set<Uuid>& rows) override;
  void startImport() override { section_->startImport(); }
  void exportAs(TransferFormats::FileFormat format) override { section_->exportAs(format); }

 private:
  void sheetsChanged();

  std::unique_ptr<SnippetSection> section_;
  QPointer<SnippetEditor> editor_;
  QPointer<ImportPreview> preview_;
};

}  // namespace talvenor
