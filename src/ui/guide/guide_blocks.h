#pragma once
// The guide's chapter views: one column of blocks (headings, paragraphs,
// lists, tips, tables, example cards, pictures and practice fields).
#include <QFrame>
#include <QScrollArea>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "help/help_library.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace talvenor {

// Fonts of the guide, relative to the desktop's own.
enum class GuideFont { largeTitle, title2, title3, headline, body, caption };
QFont guideFont(GuideFont kind, const QFont& base, bool bold = false);

// The guide's column in a page: 32 points of padding, at most 700 wide, at
// the leading edge; answers the column's layout.
QVBoxLayout* guideColumn(QWidget* page, int spacing);

// The opening and closing quotation marks of the interface language.
std::pair<QString, QString> guideQuotes(bool english);

// A symbol beside a text, in one colour.
QWidget* symbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& color,
                     QWidget* parent = nullptr);

// Where the guide's pictures live; none for a name the guide may not open.
std::optional<std::filesystem::path> guideImagePath(const std::filesystem::path& imagesFolder, std::string_view file);

// A text box to try dictating in: the placeholder names the chosen key.
class PracticeField final : public QWidget {
  Q_OBJECT
 public:
  PracticeField(const QString& keyName, bool autofocus, QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);
  QPlainTextEdit* editor() const { return editor_; }
  QLabel* placeholder() const { return placeholder_; }
  QPushButton* clearButton() const { return clear_; }

 signals:
  void textChanged(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  QFrame* box_;
  QPlainTextEdit* editor_;
  QLabel* placeholder_;
  QPushButton* clear_;
  bool autofocus_;
};

// One chapter in a scrolling column.
class HelpDocumentView final : public QScrollArea {
 public:
  HelpDocumentView(const HelpChapter& chapter, const QString& keyName, bool english,
                   std::filesystem::path imagesFolder, QWidget* parent = nullptr);
  const std::string& chapterId() const { return id_; }

 private:
  std::string id_;
};

// The widget of one block.
QWidget* helpBlockWidget(const HelpBlock& block, const QString& keyName, bool english,
                         const std::filesystem::path& imagesFolder, QWidget* parent);

}  // namespace talvenor
