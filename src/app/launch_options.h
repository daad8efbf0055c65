#pragma once
// The command-line options of the program and the preview's environment.
#include <QStringList>
#include <optional>
#include <string>
#include <utility>

#include "ui/kit/main_section.h"

namespace talvenor {

// The value after the first occurrence of an option: none when the option is
// absent, the empty text when it is the last argument. Options are compared
// exactly ("--eval" is not "--eval-summary").
std::optional<std::string> optionValue(const QStringList& arguments, const QString& option);

struct LaunchOptions {
  std::optional<std::string> preview;       // "--preview NAME"
  std::optional<std::string> showSettings;  // "--show-settings NAME"
  // "--show-help [TOPIC]": present with no topic when the option is last.
  std::optional<std::optional<std::string>> showHelp;
  // "--help" or "-h" anywhere: the options are printed and nothing starts.
  bool help = false;
  // "--version": the version is printed and nothing starts.
  bool version = false;
  // What is wrong with the command line (an unknown option, an argument no
  // option takes, a section that does not exist), in the interface language;
  // none when it is fine. Nothing starts then: the usage follows, status 2.
  std::optional<std::string> error;

  static LaunchOptions parse(const QStringList& arguments);
};

// What "--help" prints, in the interface language.
std::string launchHelpText();
// What "--version" prints: the program's name, version and build.
std::string launchVersionText();

// The preview's environment, read once when it starts.
struct PreviewEnvironment {
  std::optional<std::string> appearance;      // TALVENOR_APPEARANCE
  std::optional<std::string> onboardingStep;  // TALVENOR_ONBOARDING_STEP
  std::optional<std::string> windowSize;      // TALVENOR_WINDOW_SIZE
  std::optional<std::string> panel;           // TALVENOR_PANEL
  std::optional<std::string> sync;            // TALVENOR_SYNC
  std::optional<std::string> recoveryCode;    // TALVENOR_RECOVERY_CODE
  std::optional<std::string> snapshot;        // TALVENOR_SNAPSHOT
  std::optional<std::string> snapshotDelay;   // TALVENOR_SNAPSHOT_DELAY

  static PreviewEnvironment fromProcess();
};

// "1000x680": width and height; none unless exactly two numbers remain after
// splitting at every lower-case "x" and dropping empty pieces.
std::optional<std::pair<double, double>> parseWindowSize(const std::string& value);
// Seconds before the snapshot: the decimal number given, else 2.
double snapshotDelaySeconds(const std::optional<std::string>& value);
// The welcome window's first step: a whole number, else 0 (clamped by the window).
int onboardingStepValue(const std::optional<std::string>& value);

}  // namespace talvenor
