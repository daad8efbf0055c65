#pragma once
// Small views the data pages share: the centred empty state (symbol, title,
// description, an optional button) and the professional-secrecy notice.
#include <QFrame>
#include <QString>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace talvenor {

class EmptyStateView final : public QWidget {
 public:
  EmptyStateView(const std::string& symbol, const QString& title, const QString& description,
                 QWidget* parent = nullptr);
  // A button under the description; returns it.
  QPushButton* addButton(const QString& text, std::function<void()> action);
  void setTitle(const QString& title);
  void setDescription(const QString& description);
  QLabel* titleLabel() const { return title_; }
  QLabel* descriptionLabel() const { return description_; }

 private:
  QLabel* title_;
  QLabel* description_;
};

// "Professional secrecy applies: …" with "Packages …", which opens that page.
class SecrecyNotice final : public QFrame {
 public:
  explicit SecrecyNotice(std::function<void()> openPackages, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace talvenor
