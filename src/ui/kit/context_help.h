#pragma once
// Short explanations beside a setting: a question-mark button that opens the
// explanation in a popup, and a control label made of a title and such a
// button. The texts come from a ContextHelpProvider that the guide installs;
// until one is installed (or for an identifier it does not know) the button
// takes no space and the label shows its title alone.
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <optional>
#include <string>

class QFrame;

namespace talvenor {

struct ContextHelpItem {
  std::string text;     // the explanation
  std::string chapter;  // the guide chapter that explains it in full
};

class ContextHelpProvider {
 public:
  virtual ~ContextHelpProvider() = default;
  // The item in the interface language; none for an unknown identifier.
  virtual std::optional<ContextHelpItem> item(const std::string& id) const = 0;
  // The link text to the guide ("More in the guide"); the link is drawn only
  // when the guide can be opened.
  virtual std::string moreLink() const = 0;
  virtual bool canOpenGuide() const = 0;
  virtual void openGuide(const std::string& chapter) = 0;
};

// The process's provider (not owned); none until the guide installs one.
void setContextHelpProvider(ContextHelpProvider* provider);
ContextHelpProvider* contextHelpProvider();

class ContextHelpButton final : public QToolButton {
 public:
  explicit ContextHelpButton(std::string id, QWidget* parent = nullptr);
  ~ContextHelpButton() override;
  const std::string& id() const { return id_; }
  // Whether the explanation is open.
  bool isShown() const;
  // The open popup, for tests; null while closed.
  QFrame* popup() const { return popup_; }
  // Looks the item up again (the language or the provider changed).
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void toggle();
  void close();
  void paintIcon();

  std::string id_;
  QFrame* popup_ = nullptr;
};

class HelpLabel final : public QWidget {
 public:
  // `title` is English source text, shown in the interface language.
  HelpLabel(const std::string& title, std::string help, QWidget* parent = nullptr);
  QLabel* title() const { return title_; }
  ContextHelpButton* button() const { return button_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* title_;
  ContextHelpButton* button_;
};

}  // namespace talvenor
