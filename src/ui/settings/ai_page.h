#pragma once
// The AI page: the dictation language, the clean-up model, the style for
// each kind of application with its further options.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleanup/style_catalog.h"
#include "core/types/category_options.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QToolButton;

namespace talvenor {

class BackendHint;
class PersonalizationStore;

// The longest own instruction, in characters.
constexpr int kCustomStyleLimit = 300;
// The first 300 characters (code points, never half of one).
std::string limitedCustomStyle(const std::string& text);

// The options of one category row: summary and what it offers.
struct CategoryRowRules {
  std::string category;
  bool offersHeadings = false;  // not for "code"; while medical or legal writing rules apply
};
std::string categorySummary(const CategoryOptions& options, bool offersHeadings);

// The page's rules over the store and the catalogue.
class AIModel {
 public:
  struct Packages {
    std::set<std::string> on;           // switched-on packages
    std::set<std::string> rulesActive;  // of "medical" and "legal", those whose writing rules apply
  };
  AIModel(PersonalizationStore& store, const StyleCatalog& catalog, Packages packages,
          std::function<void()> loadCleanupModel);

  PersonalizationStore& store() const { return store_; }
  const StyleCatalog& catalog() const { return catalog_; }
  std::vector<std::string> visibleCategories() const;
  bool offersHeadings(const std::string& category) const;
  CategoryOptions options(const std::string& category) const;
  // The user's level, else the catalogue's default for the category.
  StyleLevel level(const std::string& category) const;

  // Loads the new model only when the back end really changed.
  void chooseBackend(CleanupBackend backend);
  void setLevel(const std::string& category, StyleLevel level);
  void setUseCleanupModel(const std::string& category, bool on);
  void setOutputFormat(const std::string& category, OutputFormat format);
  void setOutputLanguage(const std::string& category, std::optional<std::string> language);
  void setCustomStyle(const std::string& category, const std::string& text);

 private:
  void edit(const std::string& category, const std::function<void(CategoryOptions&)>& change);

  PersonalizationStore& store_;
  const StyleCatalog& catalog_;
  Packages packages_;
  std::function<void()> loadCleanupModel_;
};

class CategoryOptionsRow;

class AIPage final : public SettingsPage {
 public:
  AIPage(std::unique_ptr<StyleCatalog> catalog, AIModel::Packages packages, PersonalizationStore& store,
         std::function<void()> loadCleanupModel, QWidget* parent = nullptr);
  ~AIPage() override;

  QComboBox* language() const { return language_; }
  QComboBox* backend() const { return backend_; }
  BackendHint* backendHint() const { return hint_; }
  QComboBox* levelPicker(const std::string& category) const;
  CategoryOptionsRow* optionsRow(const std::string& category) const;
  QCheckBox* emailLayout() const { return layout_; }
  AIModel& model() { return model_; }

 private:
  void refresh();

  std::unique_ptr<StyleCatalog> catalog_;
  AIModel model_;
  int observer_ = 0;
  QComboBox* language_;
  QComboBox* backend_;
  BackendHint* hint_;
  QCheckBox* layout_ = nullptr;
  std::vector<std::pair<std::string, QComboBox*>> levels_;
  std::vector<std::pair<std::string, CategoryOptionsRow*>> rows_;
};

// The disclosure row of one category's options.
class CategoryOptionsRow final : public QWidget {
 public:
  CategoryOptionsRow(AIModel& model, std::string category, QWidget* parent = nullptr);

  QToolButton* disclosure() const { return disclosure_; }
  // The options are made when first opened (or asked for): most stay closed.
  QWidget* details() { return buildDetails(), details_; }
  QCheckBox* useModel() { return buildDetails(), useModel_; }
  QComboBox* headings() { return buildDetails(), headings_; }
  QComboBox* outputLanguage() { return buildDetails(), outputLanguage_; }
  QPlainTextEdit* instruction() { return buildDetails(), instruction_; }
  QLabel* counter() { return buildDetails(), counter_; }
  void refresh();

 private:
  void buildDetails();
  void refreshDetails();

  AIModel& model_;
  std::string category_;
  QVBoxLayout* column_ = nullptr;
  QToolButton* disclosure_ = nullptr;
  QWidget* details_ = nullptr;
  QCheckBox* useModel_ = nullptr;
  QWidget* headingsRow_ = nullptr;
  QComboBox* headings_ = nullptr;
  QComboBox* outputLanguage_ = nullptr;
  QPlainTextEdit* instruction_ = nullptr;
  QLabel* counter_ = nullptr;
};

// Where the shared local-models section goes, below the styles (the welcome
// window's block joins the page from there), without its own back-end hint:
// the page shows that under its model picker.
void addModelsSection(SettingsPage& page, UiContext& context);

QWidget* makeAISettingsPage(UiContext& context);

}  // namespace talvenor
