#pragma once
// The question put to the user before the desktop's accessibility support is
// switched on: what is switched on, why, and that a refusal is kept.
#include <QMessageBox>
#include <functional>

#include "state/permission_helpers.h"

namespace talvenor {

// Shows the question in the interface language without blocking and hands
// the answer on once: "Switch On", "Deny", or dismissed for "Not Now",
// Escape and closing the window. The box deletes itself when it closes.
QMessageBox* askToSwitchOnAccessibility(std::function<void(AccessibilityAnswer)> answer);

}  // namespace talvenor
