#include "ui/vocabulary/term_editor.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "corrections/import_plan.h"
#include "corrections/transfer_files.h"
#include "records/blanks.h"
#include "ui/kit/settings_page.h"
#include "ui/vocabulary/sheet_parts.h"
#include "core/types/term_length.h"

namespace talvenor {

using sheet::qs;

TermEditorModel::TermEditorModel(DictionaryEntry entry, std::vector<DictionaryEntry> existing)
    : entry_(std::move(entry)),
      existing_(std::move(existing)),
      term_(entry_.term),
      aliases_(TransferFormats::joinAliases(entry_.aliases)) {}

std::string TermEditorModel::title() const {
  return localized(entry_.term.empty() ? "Add term" : "Edit term");
}

std::optional<DictionaryEntry> TermEditorModel::duplicate() const {
  const std::string typed(trimBlanks(term_));
  if (typed.empty()) return std::nullopt;
  // Compared as saving compares, so no merge happens without the note.
  const std::string key = TransferFormats::matchKey(typed);
  for (const auto& other : existing_)
    if (other.id != entry_.id && TransferFormats::matchKey(other.term) == key) return other;
  return std::nullopt;
}

std::string TermEditorModel::duplicateNote() const {
  if (!duplicate()) return {};
  return localizedFormat("“%@” exists already. Saving adds the misrecognitions to it.",
                         {std::string(trimBlanks(term_))});
}

std::string TermEditorModel::tooLongNote() const {
  if (!exceedsTermLength(edited())) return {};
  return localizedFormat("A term or misrecognition can have at most %lld characters.",
                         {std::to_string(kMaximumTermCharacters)});
}

bool TermEditorModel::canSave() const { return !trimBlanks(term_).empty() && !exceedsTermLength(edited()); }

DictionaryEntry TermEditorModel::edited() const {
  DictionaryEntry out = entry_;
  out.term = std::string(trimBlanks(term_));
  out.aliases = TransferFormats::parseAliases(aliases_);
  return out;
}

TermEditor::TermEditor(DictionaryEntry entry, std::vector<DictionaryEntry> existing,
                       std::function<void(DictionaryEntry)> onSave, QWidget* parent)
    : QDialog(parent), model_(std::move(entry), std::move(existing)), onSave_(std::move(onSave)) {
  setWindowTitle(qs(model_.title()));
  setFixedWidth(440);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  title_ = sheet::headline(model_.title(), this);
  column->addWidget(title_);

  auto* form = new QFormLayout;
  form->setSpacing(8);
  term_ = new QLineEdit(qs(model_.term()), this);
  term_->setPlaceholderText("Talvenor");
  term_->setAccessibleName(qs(localized("Term")));
  aliases_ = new QLineEdit(qs(model_.aliases()), this);
  aliases_->setPlaceholderText("Tal Venor, Dal Venor");
  aliases_->setAccessibleName(qs(localized("Misheard as")));
  form->addRow(qs(localized("Term")), term_);
  form->addRow(qs(localized("Misheard as")), aliases_);
  form->addRow(QString(), makeCaption(qs(localized("Separate several misrecognitions with commas.")),
                                      CaptionTone::secondary, this));
  column->addLayout(form);
  note_ = sheet::warningNote("arrow.triangle.merge", column, this);

  save_ = sheet::addButtonRow(column, this, localized("Save"), &cancel_);
  connect(term_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.setTerm(sheet::text(text));
    refresh();
  });
  connect(aliases_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.setAliases(sheet::text(text)); });
  connect(save_, &QPushButton::clicked, this, [this] {
    if (!model_.canSave()) return;
    if (onSave_) onSave_(model_.edited());
    accept();
  });
  refresh();
}

void TermEditor::refresh() {
  std::string note = model_.tooLongNote();
  if (note.empty()) note = model_.duplicateNote();
  note_->setText(qs(note));
  note_->parentWidget()->setVisible(!note.empty());
  save_->setEnabled(model_.canSave());
}

}  // namespace talvenor
