#pragma once
// The yellow box of dictionary suggestions learnt from the user's
// corrections: "Add" takes one into the dictionary, the cross ignores it for
// good. SuggestionsBoxModel holds the rules, SuggestionsBox draws them.
#include <QFrame>
#include <functional>
#include <string>
#include <vector>

#include "corrections/suggestion_store.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace talvenor {

class PersonalizationStore;

class SuggestionsBoxModel {
 public:
  static constexpr std::size_t kShownRows = 8;

  SuggestionsBoxModel(SuggestionStore& suggestions, PersonalizationStore& store);
  ~SuggestionsBoxModel();
  SuggestionsBoxModel(const SuggestionsBoxModel&) = delete;
  SuggestionsBoxModel& operator=(const SuggestionsBoxModel&) = delete;

  struct Row {
    Uuid id;
    std::string misheard;
    std::string term;
    std::string count;  // "×3", empty for a correction seen once
    std::string appName;
  };

  // Shown only while there is a suggestion.
  bool visible() const { return !suggestions_.items().empty(); }
  // "Suggestions from your corrections (10)": all of them.
  std::string label() const;
  // The first eight in stored order.
  std::vector<Row> rows() const;
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded) { expanded_ = expanded; }
  // Suggestions that are gone by now are left alone.
  void accept(const Uuid& id);
  void ignore(const Uuid& id);

  // The suggestions changed.
  std::function<void()> onChange;

 private:
  SuggestionStore& suggestions_;
  PersonalizationStore& store_;
  int observer_;
  bool expanded_ = true;
};

class SuggestionsBox final : public QFrame {
 public:
  SuggestionsBox(SuggestionStore& suggestions, PersonalizationStore& store, QWidget* parent = nullptr);

  SuggestionsBoxModel& model() { return model_; }
  // Opens and closes the box; its accessible name is the title.
  QToolButton* disclosure() const { return disclosure_; }
  QLabel* title() const { return title_; }
  // The rows drawn now; each holds an "Add" and an "Ignore" button.
  int shownRows() const;
  QWidget* row(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  SuggestionsBoxModel model_;
  QToolButton* disclosure_;
  QLabel* title_;
  QWidget* content_;
  QVBoxLayout* rows_;
};

}  // namespace talvenor
