#pragma once
// Which page the main window shows and the walk back and forward through
// earlier selections. Plain C++ on the main thread; the window follows it.
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/main_section.h"

namespace talvenor {

class MainNavigation {
 public:
  // Whether a section may be shown now (the coding page only while its package is on).
  using Visible = std::function<bool(MainSection)>;

  MainSection selection() const { return selection_; }
  const std::vector<MainSection>& back() const { return back_; }
  const std::vector<MainSection>& forward() const { return forward_; }
  int openings() const { return openings_; }

  // Another section: the current one goes onto `back`, `forward` empties.
  // The section already selected changes nothing.
  void select(MainSection section);
  // The most recent earlier selection that can be shown now; sections hidden
  // now are passed over and dropped, so that a hidden page cannot catch the
  // walk in a loop. Nothing happens when none is left.
  void goBack(const Visible& visible = {});
  void goForward(const Visible& visible = {});
  bool canGoBack(const Visible& visible = {}) const;
  bool canGoForward(const Visible& visible = {}) const;

  // The window was opened at a section: its page is built anew.
  void countOpening();
  // The page's identity: "overview-3". A change builds the page anew.
  std::string pageIdentity() const;

  // Called after every change.
  std::function<void()> onChange;

 private:
  void step(std::vector<MainSection>& from, std::vector<MainSection>& to, const Visible& visible);
  void changed();

  MainSection selection_ = MainSection::overview;
  std::vector<MainSection> back_;
  std::vector<MainSection> forward_;
  int openings_ = 0;
};

}  // namespace talvenor
