#pragma once
// The frame of every page of the main window: a scrolling grouped form whose
// first section is the page header, then the page's groups.
//
//   auto* page = new SettingsPage(MainSection::keyboard);
//   SettingsGroup* group = page->addGroup(tr("Dictation key"));
//   group->addRow(tr("Key"), keyPicker);
//   group->addCaption(tr("Hold it to dictate."));
//   group->setFooter(tr("…"));
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <string_view>

#include "ui/kit/main_section.h"

class QVBoxLayout;

namespace talvenor {

// The header of a page: the section's tile (52), its title and its subtitle, centred.
class SettingsHeader final : public QWidget {
 public:
  explicit SettingsHeader(MainSection section, QWidget* parent = nullptr);
  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

// Explanations are grey; warnings orange; errors red.
enum class CaptionTone { secondary, warning, error };
// A wrapping caption in the small font.
QLabel* makeCaption(const QString& text, CaptionTone tone = CaptionTone::secondary, QWidget* parent = nullptr);
// Applies a tone to a label (for captions whose text and tone change).
void setCaptionTone(QLabel* label, CaptionTone tone);

// One rounded group of the form: an optional header above, rows separated by
// thin lines, an optional footer below.
class SettingsGroup final : public QWidget {
 public:
  explicit SettingsGroup(const QString& header = {}, QWidget* parent = nullptr);

  // A plain header text, or a widget (a HelpLabel, a header with a button).
  void setHeader(const QString& text);
  void setHeaderWidget(QWidget* widget);
  // The grey text below the group; empty hides it.
  void setFooter(const QString& text);
  QLabel* footer() const { return footer_; }

  // A row with the label on the left and the control on the right; returns the row.
  QWidget* addRow(const QString& label, QWidget* control);
  QWidget* addRow(QWidget* label, QWidget* control);
  // A row that fills the group's width (a list, a text, a button row).
  QWidget* addWidget(QWidget* widget);
  // A grey (or orange, red) caption row inside the group.
  QLabel* addCaption(const QString& text, CaptionTone tone = CaptionTone::secondary);
  // The same with a symbol in the caption's colour, centred on its first line.
  QLabel* addCaption(const QString& text, CaptionTone tone, std::string_view symbol);
  int rowCount() const { return rows_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* appendRow(QWidget* row);

  QVBoxLayout* outer_;
  QWidget* headerHolder_;
  QWidget* frame_;
  QVBoxLayout* rowsLayout_;
  QLabel* footer_;
  int rows_ = 0;
};

class SettingsPage : public QScrollArea {
 public:
  explicit SettingsPage(MainSection section, QWidget* parent = nullptr);

  MainSection section() const { return section_; }
  SettingsHeader* header() const { return header_; }

  // A new group at the end of the form.
  SettingsGroup* addGroup(const QString& header = {}, const QString& footer = {});
  // Any widget as a further section of the form (an AdaptiveGroup, a chart, a caption).
  void addSection(QWidget* section);
  // A section at a place among the page's sections (0 is right below the header).
  void insertSection(int index, QWidget* section);

  // The parts the page was built with gained one (the sync engine attaches
  // after launch, maybe after the page is shown): a page that uses it builds
  // what it left out.
  virtual void contextChanged() {}

 private:
  MainSection section_;
  SettingsHeader* header_;
  QVBoxLayout* column_;
};

}  // namespace talvenor
