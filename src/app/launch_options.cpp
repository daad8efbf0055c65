#include "app/launch_options.h"

#include <cmath>
#include <cstdlib>

#include "core/base/localization.h"
#include "ui/kit/main_section.h"

namespace talvenor {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A whole decimal number, nothing else around it.
std::optional<double> decimal(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> optionValue(const QStringList& arguments, const QString& option) {
  const auto index = arguments.indexOf(option);
  if (index < 0) return std::nullopt;
  if (index + 1 >= arguments.size()) return std::string();
  return arguments.at(index + 1).toStdString();
}

namespace {

// The options that take the argument after them; "--show-help" takes it when there is one.
bool takesValue(const QString& argument) {
  return argument == "--preview" || argument == "--show-settings" || argument == "--show-help" ||
         argument == "--eval" || argument == "--eval-summary";
}

// Qt's own options, which the toolkit reads from the same command line. Qt
// takes them with one dash or two, and the style's value after "=" as well as
// in the next argument ("--platform xcb", "-style=fusion").
bool toolkitOption(const QString& argument, bool& withValue) {
  static const QStringList withValues = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                         "-qwindowgeometry", "-qwindowtitle", "-qwindowicon", "-style",
                                         "-stylesheet", "-session", "-display"};
  static const QStringList flags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
  static const QStringList withValueAfterEquals = {"-style", "-stylesheet"};
  QString name = argument.startsWith("--") ? argument.mid(1) : argument;
  const auto equals = name.indexOf('=');
  if (equals > 0) {
    withValue = false;  // the value came with it
    return withValueAfterEquals.contains(name.left(equals)) && equals + 1 < name.size();
  }
  withValue = withValues.contains(name);
  return withValue || flags.contains(name);
}

std::optional<std::string> commandLineError(const QStringList& arguments, const LaunchOptions& options) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    bool withValue = false;
    if (takesValue(argument) || toolkitOption(argument, withValue)) {
      if (takesValue(argument) || withValue) ++i;
      continue;
    }
    if (argument == "--help" || argument == "-h" || argument == "--version") continue;
    if (argument.startsWith('-'))
      return localizedFormat("unknown option “%@”", {argument.toStdString()});
    return localizedFormat("unexpected argument “%@”", {argument.toStdString()});
  }
  // The empty name (the option given last) opens the overview.
  if (options.showSettings && !options.showSettings->empty() && !mainSectionFromRaw(*options.showSettings) &&
      *options.showSettings != "hotkey")
    return localizedFormat("unknown section “%@”", {*options.showSettings});
  // A preview draws a section of the main window or the welcome window; any
  // other name would silently draw the overview under a picture's wrong name.
  if (options.preview && !options.preview->empty() && !mainSectionFromRaw(*options.preview) &&
      *options.preview != "hotkey" && *options.preview != "onboarding")
    return localizedFormat("unknown preview “%@”", {*options.preview});
  return std::nullopt;
}

}  // namespace

LaunchOptions LaunchOptions::parse(const QStringList& arguments) {
  LaunchOptions options;
  options.preview = optionValue(arguments, "--preview");
  options.showSettings = optionValue(arguments, "--show-settings");
  const auto index = arguments.indexOf("--show-help");
  if (index >= 0)
    options.showHelp = index + 1 < arguments.size() ? std::optional<std::string>(arguments.at(index + 1).toStdString())
                                                    : std::nullopt;
  options.help = arguments.contains("--help") || arguments.contains("-h");
  options.version = arguments.contains("--version");
  options.error = commandLineError(arguments, options);
  return options;
}

std::string launchHelpText() {
  std::string sections;
  for (const auto& group : mainSectionGroups())
    for (MainSection section : group) sections += (sections.empty() ? "" : ", ") + std::string(rawValue(section));
  std::string text = localized("Usage: talvenor [OPTION]") + "\n\n";
  text += localized("Hold the dictation key, speak, release: Talvenor types the words into the application in front.") +
          "\n";
  text += localized("Without options Talvenor starts and waits in the tray. When it is already running, it shows "
                    "its window instead of starting a second time.") +
          "\n\n";
  text += localized("Options:") + "\n";
  const std::pair<const char*, std::string> options[] = {
      {"--show-settings SECTION", localizedFormat("opens the window at a section: %@", {sections})},
      {"--show-help [TOPIC]", localized("opens the guide, at a topic when one is given")},
      {"--preview NAME", localized("shows one window as it looks, for pictures, and starts nothing else")},
      {"--eval FOLDER", localized("runs the recordings of a folder through the dictation and writes a report")},
      {"--eval-summary FOLDER", localized("runs the note-summary evaluation of a folder and writes its report")},
      {"-h, --help", localized("shows this help and ends")},
      {"--version", localized("shows the version and ends")},
  };
  for (const auto& [option, meaning] : options) {
    std::string line = "  " + std::string(option);
    line.append(line.size() < 28 ? 28 - line.size() : 1, ' ');
    text += line + meaning + "\n";
  }
  return text;
}

std::string launchVersionText() {
  return std::string("Talvenor ") + TALVENOR_VERSION + " (" + TALVENOR_BUILD + ")\n";
}

PreviewEnvironment PreviewEnvironment::fromProcess() {
  PreviewEnvironment e;
  e.appearance = env("TALVENOR_APPEARANCE");
  e.onboardingStep = env("TALVENOR_ONBOARDING_STEP");
  e.windowSize = env("TALVENOR_WINDOW_SIZE");
  e.panel = env("TALVENOR_PANEL");
  e.sync = env("TALVENOR_SYNC");
  e.recoveryCode = env("TALVENOR_RECOVERY_CODE");
  e.snapshot = env("TALVENOR_SNAPSHOT");
  e.snapshotDelay = env("TALVENOR_SNAPSHOT_DELAY");
  return e;
}

std::optional<std::pair<double, double>> parseWindowSize(const std::string& value) {
  std::vector<double> numbers;
  size_t start = 0;
  while (start <= value.size()) {
    const size_t cut = value.find('x', start);
    const std::string piece = value.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (!piece.empty())
      if (auto number = decimal(piece)) numbers.push_back(*number);
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  if (numbers.size() != 2) return std::nullopt;
  return std::make_pair(numbers[0], numbers[1]);
}

double snapshotDelaySeconds(const std::optional<std::string>& value) {
  if (!value) return 2;
  const auto number = decimal(*value);
  return number && *number >= 0 ? *number : 2;
}

int onboardingStepValue(const std::optional<std::string>& value) {
  if (!value) return 0;
  const auto number = decimal(*value);
  if (!number || std::floor(*number) != *number || std::fabs(*number) > 1e6) return 0;
  return static_cast<int>(*number);
}

}  // namespace talvenor
