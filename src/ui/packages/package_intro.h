#pragma once
// The introduction a package shows once when it is first switched on, and the
// row of practice, guide, cheat-sheet and online-guide buttons it shares with
// the package block of the packages page.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QPushButton;

namespace talvenor {

// Opens a web address; the desktop's browser in the program, a recorder in
// tests (none puts the browser back).
using LinkOpener = std::function<void(const std::string& address)>;
void setLinkOpenerForTesting(LinkOpener opener);

class PackageIntroButtons final : public QWidget {
 public:
  PackageIntroButtons(const std::string& package, bool prominent, QWidget* parent = nullptr);
  // None when the package has no such button.
  QPushButton* practiceButton() const { return practice_; }
  QPushButton* guideButton() const { return guide_; }
  QPushButton* cheatSheetButton() const { return cheatSheet_; }
  QPushButton* onlineGuideButton() const { return onlineGuide_; }

 private:
  QPushButton* practice_ = nullptr;
  QPushButton* guide_ = nullptr;
  QPushButton* cheatSheet_ = nullptr;
  QPushButton* onlineGuide_ = nullptr;
};

class PackageIntroView final : public QWidget {
 public:
  PackageIntroView(const std::string& package, std::function<void()> onClose, QWidget* parent = nullptr);
  PackageIntroButtons* buttons() const { return buttons_; }
  QPushButton* laterButton() const { return later_; }

 private:
  PackageIntroButtons* buttons_;
  QPushButton* later_;
};

class PackageIntroWindowController {
 public:
  static PackageIntroWindowController& shared();
  // Closes an open introduction and shows the package's.
  void show(const std::string& package);
  QWidget* window() const { return window_.data(); }
  void close();

 private:
  QPointer<QWidget> window_;
};

}  // namespace talvenor
