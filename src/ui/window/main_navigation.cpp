#include "ui/window/main_navigation.h"

#include <algorithm>

namespace talvenor {

void MainNavigation::select(MainSection section) {
  if (section == selection_) return;
  back_.push_back(selection_);
  forward_.clear();
  selection_ = section;
  changed();
}

void MainNavigation::step(std::vector<MainSection>& from, std::vector<MainSection>& to, const Visible& visible) {
  if (!visible) {
    if (from.empty()) return;
  } else {
    if (std::none_of(from.begin(), from.end(), visible)) return;
    while (!visible(from.back())) from.pop_back();
  }
  const MainSection target = from.back();
  from.pop_back();
  to.push_back(selection_);
  selection_ = target;
  changed();
}

void MainNavigation::goBack(const Visible& visible) { step(back_, forward_, visible); }
void MainNavigation::goForward(const Visible& visible) { step(forward_, back_, visible); }

bool MainNavigation::canGoBack(const Visible& visible) const {
  return visible ? std::any_of(back_.begin(), back_.end(), visible) : !back_.empty();
}

bool MainNavigation::canGoForward(const Visible& visible) const {
  return visible ? std::any_of(forward_.begin(), forward_.end(), visible) : !forward_.empty();
}

void MainNavigation::countOpening() {
  ++openings_;
  changed();
}

std::string MainNavigation::pageIdentity() const {
  return std::string(rawValue(selection_)) + "-" + std::to_string(openings_);
}

void MainNavigation::changed() {
  if (onChange) onChange();
}

}  // namespace talvenor
