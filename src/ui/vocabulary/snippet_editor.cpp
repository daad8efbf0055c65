#include "ui/vocabulary/snippet_editor.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "corrections/import_plan.h"
#include "corrections/transfer_files.h"
#include "records/blanks.h"
#include "ui/vocabulary/sheet_parts.h"
#include "core/types/term_length.h"

namespace talvenor {

using sheet::qs;

SnippetEditorModel::SnippetEditorModel(Snippet snippet, std::vector<Snippet> existing)
    : snippet_(std::move(snippet)),
      existing_(std::move(existing)),
      trigger_(snippet_.trigger),
      expansion_(snippet_.expansion) {}

std::string SnippetEditorModel::title() const {
  return localized(snippet_.trigger.empty() ? "Add snippet" : "Edit snippet");
}

bool SnippetEditorModel::isDuplicate() const {
  const std::string typed(trimBlanks(trigger_));
  if (typed.empty()) return false;
  // The stored trigger is trimmed too, as saving trims it: a stored
  // "sig " is replaced by a new "sig", so it has to be warned about.
  const std::string key = TransferFormats::matchKey(typed);
  for (const auto& other : existing_)
    if (other.id != snippet_.id && TransferFormats::matchKey(other.trigger) == key) return true;
  return false;
}

bool SnippetEditorModel::isTooLong() const {
  return TransferFormats::longerThan(expansion_, TransferFormats::kMaximumTextCharacters);
}

bool SnippetEditorModel::canSave() const {
  return !trimBlanks(trigger_).empty() && !expansion_.empty() && !isTooLong() && !exceedsTermLength(edited());
}

Snippet SnippetEditorModel::edited() const {
  Snippet out = snippet_;
  out.trigger = std::string(trimBlanks(trigger_));
  out.expansion = expansion_;
  return out;
}

SnippetEditor::SnippetEditor(Snippet snippet, std::vector<Snippet> existing, std::function<void(Snippet)> onSave,
                             QWidget* parent)
    : QDialog(parent), model_(std::move(snippet), std::move(existing)), onSave_(std::move(onSave)) {
  setWindowTitle(qs(model_.title()));
  setFixedWidth(480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  title_ = sheet::headline(model_.title(), this);
  column->addWidget(title_);

  auto* form = new QFormLayout;
  form->setSpacing(8);
  trigger_ = new QLineEdit(qs(model_.trigger()), this);
  trigger_->setPlaceholderText(qs(localized("my address")));
  trigger_->setAccessibleName(qs(localized("Trigger")));
  form->addRow(qs(localized("Trigger")), trigger_);
  column->addLayout(form);
  auto* textColumn = new QVBoxLayout;
  textColumn->setSpacing(4);
  textColumn->addWidget(new QLabel(qs(localized("Text")), this));
  text_ = new QPlainTextEdit(this);
  text_->setPlainText(qs(model_.expansion()));
  text_->setMinimumHeight(110);
  text_->setTabChangesFocus(true);
  text_->setAccessibleName(qs(localized("Text")));
  textColumn->addWidget(text_);
  column->addLayout(textColumn);
  note_ = sheet::warningNote("arrow.triangle.merge", column, this);
  note_->setText(qs(localized("A snippet with this trigger exists already. Saving replaces its text.")));
  lengthNote_ = sheet::warningNote("exclamationmark.triangle", column, this);
  lengthNote_->setText(qs(localizedFormat("The text is longer than %lld characters. Shorten it to save the snippet.",
                                          {std::to_string(TransferFormats::kMaximumTextCharacters)})));

  save_ = sheet::addButtonRow(column, this, localized("Save"), &cancel_);
  connect(trigger_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.setTrigger(sheet::text(text));
    refresh();
  });
  connect(text_, &QPlainTextEdit::textChanged, this, [this] {
    model_.setExpansion(sheet::text(text_->toPlainText()));
    refresh();
  });
  connect(save_, &QPushButton::clicked, this, [this] {
    if (!model_.canSave()) return;
    if (onSave_) onSave_(model_.edited());
    accept();
  });
  refresh();
}

void SnippetEditor::refresh() {
  note_->parentWidget()->setVisible(model_.isDuplicate());
  lengthNote_->parentWidget()->setVisible(model_.isTooLong());
  save_->setEnabled(model_.canSave());
}

}  // namespace talvenor
