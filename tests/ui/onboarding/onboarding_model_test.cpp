// The rules of the welcome window and its sections, without a window.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "state/state_fixture.h"
#include "platform/autostart/xdg_autostart.h"
#include "support/interface_language.h"
#include "ui/onboarding/onboarding_model.h"
#include "ui/onboarding/welcome_background.h"

namespace talvenor::testing {
namespace {

using Mic = MicrophoneAuthorization;

const PermissionRow& right(const PermissionsContent& content, const std::string& id) {
  for (const auto& row : content.rights)
    if (row.id == id) return row;
  ADD_FAILURE() << "no row " << id;
  return content.rights.front();
}

TEST(SessionKind, ComesFromTheSessionsEnvironment) {
  struct Case {
    const char* wayland;
    const char* type;
    const char* desktop;
    SessionKind expected;
  };
  const Case cases[] = {
      {nullptr, "x11", "GNOME", SessionKind::x11},
      {nullptr, nullptr, nullptr, SessionKind::x11},
      {"", "x11", "KDE", SessionKind::x11},
      {"wayland-0", nullptr, "ubuntu:GNOME", SessionKind::gnomeWayland},
      {nullptr, "wayland", "KDE", SessionKind::kdeWayland},
      {"wayland-1", "wayland", "sway", SessionKind::wlroots},
      {"wayland-1", "wayland", "Hyprland", SessionKind::wlroots},
      {"wayland-1", "wayland", "", SessionKind::otherWayland},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sessionKindFrom(c.wayland, c.type, c.desktop), c.expected)
        << (c.wayland ? c.wayland : "-") << " " << (c.type ? c.type : "-") << " " << (c.desktop ? c.desktop : "-");
}

// Each right granted, missing or unknown, in X11 and Wayland sessions: the
// row's state, symbol and fixing button.
TEST(PermissionRows, ProbeResultsBecomeRowsAndButtons) {
  struct Case {
    const char* name;
    PermissionFacts facts;
    RightState mic, accessibility, keys, typing;
    PermissionFix micFix, accessibilityFix, keysFix;
  };
  auto facts = [](SessionKind s, Mic m, bool a, bool k, std::optional<bool> t) {
    PermissionFacts f;
    f.session = s;
    f.microphone = m;
    f.accessibility = a;
    f.keyAccess = k;
    f.syntheticTyping = t;
    return f;
  };
  using R = RightState;
  using F = PermissionFix;
  const Case cases[] = {
      {"x11 all granted", facts(SessionKind::x11, Mic::authorized, true, true, true), R::granted, R::granted,
       R::granted, R::granted, F::none, F::none, F::none},
      {"x11 microphone denied", facts(SessionKind::x11, Mic::denied, true, true, true), R::missing, R::granted,
       R::granted, R::granted, F::requestMicrophone, F::none, F::none},
      {"x11 microphone restricted", facts(SessionKind::x11, Mic::restricted, true, true, true), R::missing,
       R::granted, R::granted, R::granted, F::requestMicrophone, F::none, F::none},
      {"x11 no sound server", facts(SessionKind::x11, Mic::notDetermined, true, true, true), R::unknown, R::granted,
       R::granted, R::granted, F::requestMicrophone, F::none, F::none},
      {"x11 accessibility off, no XTest", facts(SessionKind::x11, Mic::authorized, false, true, false), R::granted,
       R::missing, R::granted, R::missing, F::none, F::askAccessibility, F::none},
      {"x11 typing unknown", facts(SessionKind::x11, Mic::authorized, true, true, std::nullopt), R::granted,
       R::granted, R::granted, R::unknown, F::none, F::none, F::none},
      {"gnome wayland without input group", facts(SessionKind::gnomeWayland, Mic::authorized, true, false, {}),
       R::granted, R::granted, R::missing, R::limited, F::none, F::none, F::copyKeyCommand},
      {"kde wayland with input group", facts(SessionKind::kdeWayland, Mic::authorized, true, true, {}), R::granted,
       R::granted, R::granted, R::limited, F::none, F::none, F::none},
      {"wlroots, typing not told", facts(SessionKind::wlroots, Mic::authorized, false, true, {}), R::granted,
       R::missing, R::granted, R::unknown, F::none, F::askAccessibility, F::none},
      {"wlroots with virtual keyboard", facts(SessionKind::wlroots, Mic::authorized, true, true, true), R::granted,
       R::granted, R::granted, R::granted, F::none, F::none, F::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PermissionsContent content = permissionsContent(c.facts, false);
    const auto& mic = right(content, "microphone");
    const auto& acc = right(content, "accessibility");
    const auto& keys = right(content, "keys");
    const auto& typing = right(content, "typing");
    EXPECT_EQ(mic.state, c.mic);
    EXPECT_EQ(acc.state, c.accessibility);
    EXPECT_EQ(keys.state, c.keys);
    EXPECT_EQ(typing.state, c.typing);
    EXPECT_EQ(mic.fix, c.micFix);
    EXPECT_EQ(acc.fix, c.accessibilityFix);
    EXPECT_EQ(keys.fix, c.keysFix);
    for (const PermissionRow* row : {&mic, &acc, &keys, &typing}) {
      // A granted right shows the green check and offers nothing.
      if (row->state == RightState::granted) {
        EXPECT_EQ(row->symbol, "checkmark.circle.fill") << row->id;
        EXPECT_EQ(row->tint, Tint::green) << row->id;
        EXPECT_FALSE(row->button) << row->id;
        EXPECT_FALSE(row->advice) << row->id;
      } else if (row->state == RightState::limited) {
        EXPECT_EQ(row->symbol, "exclamationmark.circle") << row->id;
      } else {
        EXPECT_EQ(row->symbol, "circle") << row->id;
        EXPECT_FALSE(row->tint) << row->id;
      }
      EXPECT_EQ(row->button.has_value(), row->fix != PermissionFix::none) << row->id;
    }
  }
}

TEST(PermissionRows, WaylandKeyAdviceNamesTheExactCommandAndANewLogin) {
  PermissionFacts facts;
  facts.session = SessionKind::gnomeWayland;
  facts.keyAccess = false;
  const PermissionsContent content = permissionsContent(facts, true);
  const auto& keys = right(content, "keys");
  ASSERT_TRUE(keys.advice);
  EXPECT_NE(keys.advice->find("sudo usermod -aG input $USER"), std::string::npos) << *keys.advice;
  EXPECT_NE(keys.advice->find("log out and back in"), std::string::npos) << *keys.advice;
  // On GNOME and KDE Wayland the text stays on the clipboard, and the row says so.
  const auto& typing = right(content, "typing");
  ASSERT_TRUE(typing.advice);
  EXPECT_NE(typing.advice->find("clipboard"), std::string::npos);
}

// What the session offers decides the typing row, not the desktop's name:
// GNOME's remote desktop found on the bus, or KWin's globals, mean pasting
// works with nothing to allow; GNOME's row tells of the top bar's
// indicator, KWin's of the desktop file a copy outside the package writes.
TEST(PermissionRows, TypingRowFollowsWhatTheSessionOffers) {
  struct Case {
    const char* name;
    SessionKind session;
    std::string way;
    RightState expected;
    const char* says;  // in the explanation; null: the plain one with advice
  };
  const Case cases[] = {
      {"GNOME with its remote desktop", SessionKind::gnomeWayland, "mutter", RightState::granted,
       "screen-sharing indicator"},
      {"GNOME without it", SessionKind::gnomeWayland, "", RightState::limited, nullptr},
      {"another desktop running mutter", SessionKind::otherWayland, "mutter", RightState::granted,
       "screen-sharing indicator"},
      {"KDE Plasma with KWin", SessionKind::kdeWayland, "kwin", RightState::granted, "desktop file"},
      {"KDE Plasma without KWin's globals", SessionKind::kdeWayland, "", RightState::limited, nullptr},
      {"KWin under another desktop's name", SessionKind::otherWayland, "kwin", RightState::granted, "desktop file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PermissionFacts facts;
    facts.session = c.session;
    facts.typingWay = c.way;
    const PermissionsContent content = permissionsContent(facts, true);
    const auto& typing = right(content, "typing");
    EXPECT_EQ(typing.state, c.expected);
    EXPECT_EQ(typing.advice.has_value(), c.says == nullptr);
    if (c.says) {
      EXPECT_NE(typing.explanation.find(c.says), std::string::npos) << typing.explanation;
    } else {
      EXPECT_NE(typing.advice->find("clipboard"), std::string::npos) << *typing.advice;
    }
    // Each desktop's row speaks of its own way only.
    EXPECT_EQ(typing.explanation.find("GNOME") != std::string::npos, c.way == "mutter") << typing.explanation;
    EXPECT_EQ(typing.explanation.find("KWin") != std::string::npos, c.way == "kwin") << typing.explanation;
  }
}

TEST(PermissionRows, DictationKeyRowAndRepairBlock) {
  struct Case {
    const char* name;
    bool hotkey, accessibility, keyAccess, inForm, signatureChanged;
    Mic mic;
    bool activate, repair, warning;
  };
  const Case cases[] = {
      {"all in place, window", true, true, true, false, false, Mic::authorized, false, false, false},
      {"all in place, form", true, true, true, true, false, Mic::authorized, false, true, false},
      {"tap stopped, trusted", false, true, false, false, false, Mic::authorized, true, true, false},
      {"tap stopped, keys readable", false, false, true, false, false, Mic::authorized, true, true, false},
      {"tap stopped, nothing granted", false, false, false, false, false, Mic::denied, false, true, false},
      {"replaced program, window", true, true, true, false, true, Mic::denied, false, true, true},
      {"replaced program, form", true, true, true, true, true, Mic::authorized, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PermissionFacts facts;
    facts.hotkeyActive = c.hotkey;
    facts.accessibility = c.accessibility;
    facts.keyAccess = c.keyAccess;
    facts.microphone = c.mic;
    facts.signatureChanged = c.signatureChanged;
    const PermissionsContent content = permissionsContent(facts, c.inForm);
    EXPECT_EQ(content.dictationKey.title, c.hotkey ? "Dictation key active" : "Dictation key not active yet");
    EXPECT_EQ(content.dictationKey.symbol, c.hotkey ? "checkmark.circle.fill" : "exclamationmark.circle");
    EXPECT_EQ(content.dictationKey.fix == PermissionFix::activateKey, c.activate);
    EXPECT_EQ(content.showsRepair, c.repair);
    EXPECT_EQ(content.repairWarning, c.warning);
  }
}

// The facts follow the answers of the probe's threads, each new one.
TEST(PermissionRows, FactsFollowEachAnswerOfTheProbe) {
  StateDriver f;
  f.make();
  f.probe.microphone = Mic::denied;
  f.probe.accessibility = false;
  f.probe.typing = std::nullopt;
  auto answer = [&] {
    std::optional<PermissionSnapshot> found;
    f.permissions.readRights([&](const PermissionSnapshot& rights) { found = rights; });
    EXPECT_TRUE(f.settle([&] { return found.has_value(); }));
    return found.value_or(PermissionSnapshot{});
  };
  // The microphone's answer comes from the reader, the rest from the probe's thread.
  PermissionFacts facts = permissionFacts(rightsFrom(answer(), SessionKind::x11), f.state.get(), SessionKind::x11,
                                          Mic::denied);
  EXPECT_EQ(facts.microphone, Mic::denied);
  EXPECT_TRUE(facts.microphoneRead);
  EXPECT_FALSE(facts.accessibility);
  EXPECT_FALSE(facts.syntheticTyping);
  // Granted in the desktop's settings meanwhile: the next answer shows it.
  f.probe.accessibility = true;
  facts = permissionFacts(rightsFrom(answer(), SessionKind::x11), f.state.get(), SessionKind::x11, std::nullopt);
  EXPECT_TRUE(facts.accessibility);
  EXPECT_FALSE(facts.microphoneRead);
  // Before the sound server first answered the row claims nothing about it.
  const PermissionRow unread = permissionsContent(facts, false).rights[0];
  EXPECT_EQ(unread.state, RightState::unknown);
  EXPECT_FALSE(unread.advice.has_value());
  EXPECT_TRUE(unread.button.has_value());
  facts.microphoneRead = true;
  EXPECT_TRUE(permissionsContent(facts, false).rights[0].advice.has_value()) << "answered: no sound input found";
}

TEST(KeyTest, StatusFollowsTheStartThePressAndTheClock) {
  using namespace std::chrono_literals;
  const WallTime start = WallTime() + 1000s;
  struct Case {
    const char* name;
    std::optional<WallTime> started;
    std::optional<WallTime> press;
    WallTime now;
    KeyTestStatus expected;
  };
  const Case cases[] = {
      {"not started", std::nullopt, start, start + 20s, KeyTestStatus::notStarted},
      {"waiting", start, std::nullopt, start + 3s, KeyTestStatus::waiting},
      {"exactly ten seconds still waits", start, std::nullopt, start + 10s, KeyTestStatus::waiting},
      {"failure after ten seconds", start, std::nullopt, start + 11s, KeyTestStatus::failure},
      {"an earlier press does not count", start, start - 1s, start + 2s, KeyTestStatus::waiting},
      {"a press at the start counts", start, start, start, KeyTestStatus::success},
      {"success after three seconds", start, start + 3s, start + 2s, KeyTestStatus::success},
      {"a late press turns failure into success", start, start + 15s, start + 15s, KeyTestStatus::success},
  };
  for (const Case& c : cases) EXPECT_EQ(keyTestStatus(c.started, c.press, c.now), c.expected) << c.name;
}

TEST(KeyTest, TextsNameTheKey) {
  InterfaceLanguage english(AppLanguage::en);
  EXPECT_EQ(keyTestText(KeyTestStatus::notStarted, TriggerKey::fn), "Check whether the key reaches Talvenor.");
  EXPECT_EQ(keyTestText(KeyTestStatus::success, TriggerKey::rightOption), "Right Alt detected, the key works");
  EXPECT_EQ(keyTestText(KeyTestStatus::failure, TriggerKey::fn), "No Fn / Right Ctrl key press arrived");
  EXPECT_EQ(keyTestText(KeyTestStatus::waiting, TriggerKey::leftControl), "Press Left Ctrl briefly now …");
  EXPECT_EQ(keyTestButton(std::nullopt), "Test key");
  EXPECT_EQ(keyTestButton(WallTime()), "Test again");
}

TEST(KeyTest, ConflictBlockOnlyForFn) {
  const KeyConflict system{"fn-usage", "Fn shows the emoji picker", "detail", KeyConflict::Severity::warning, {}};
  const KeyConflict app{"app-keyd", "keyd remaps keys", "detail", KeyConflict::Severity::hint, {}};
  auto none = conflictBlock(TriggerKey::fn, {});
  EXPECT_TRUE(none.shown);
  EXPECT_TRUE(none.free);
  EXPECT_FALSE(none.offersKeyboardSettings);
  auto appsOnly = conflictBlock(TriggerKey::fn, {app});
  EXPECT_TRUE(appsOnly.shown);
  EXPECT_FALSE(appsOnly.free);
  EXPECT_FALSE(appsOnly.offersKeyboardSettings);
  EXPECT_TRUE(conflictBlock(TriggerKey::fn, {app, system}).offersKeyboardSettings);
  EXPECT_FALSE(conflictBlock(TriggerKey::rightOption, {system}).shown);
}

TEST(LocalModels, ProgressLabelCutsTowardsZero) {
  InterfaceLanguage english(AppLanguage::en);
  const std::pair<double, const char*> cases[] = {
      {0.0, "Loading … 0 %"}, {0.425, "Loading … 42 %"}, {0.999, "Loading … 99 %"}, {1.0, "Loading … 100 %"},
      {0.07, "Loading … 7 %"}};
  for (const auto& [progress, expected] : cases) EXPECT_EQ(progressLabel(progress), expected) << progress;
}

TEST(LocalModels, RecommendationAndHintByMemory) {
  InterfaceLanguage english(AppLanguage::en);
  struct Case {
    std::int64_t gigabytes;
    CleanupBackend chosen;
    bool hint;
    const char* switchTitle;
  };
  const Case cases[] = {
      {8, CleanupBackend::mlx, true, "Switch to Veltro Kompakt"},
      {8, CleanupBackend::mlxSmall, false, "Switch to Veltro Kompakt"},
      {11, CleanupBackend::off, true, "Switch to Veltro Kompakt"},
      {12, CleanupBackend::mlxSmall, true, "Switch to Veltro"},
      {16, CleanupBackend::mlx, false, "Switch to Veltro"},
      {16, CleanupBackend::appleIntelligence, true, "Switch to Veltro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gigabytes);
    EXPECT_EQ(recommendedBackendFor(c.gigabytes), c.gigabytes < 12 ? CleanupBackend::mlxSmall : CleanupBackend::mlx);
    const ModelsContent content =
        modelsContent(ModelState::ready(), ModelState::loading(0.5), c.chosen, c.gigabytes, true);
    EXPECT_EQ(content.showsHint, c.hint);
    EXPECT_EQ(content.switchTitle, c.switchTitle);
    EXPECT_EQ(content.cleanup.has_value(), c.chosen != CleanupBackend::off);
    // The settings page places the hint itself: the section never adds it there.
    EXPECT_FALSE(modelsContent(ModelState::ready(), ModelState::ready(), c.chosen, c.gigabytes, false).showsHint);
  }
}

TEST(LocalModels, RowsShowEachState) {
  InterfaceLanguage english(AppLanguage::en);
  const ModelsContent content = modelsContent(ModelState::failed("The model server is not answering."),
                                              ModelState::notLoaded(), CleanupBackend::mlx, 16, true);
  EXPECT_EQ(content.speech.status, "The model server is not answering.");
  EXPECT_TRUE(content.speech.offersRetry);
  ASSERT_TRUE(content.cleanup);
  EXPECT_EQ(content.cleanup->status, "Not loaded");
  EXPECT_FALSE(content.cleanup->offersRetry);
  EXPECT_EQ(content.cleanup->title, "AI cleanup (Talvenor Veltro, local, most accurate, recommended)");
  EXPECT_EQ(modelsContent(ModelState::ready(), ModelState::ready(), CleanupBackend::mlx, 16, true).speech.status,
            "Ready");
}

TEST(WelcomeNavigation, StepsStayWithinTheFourPages) {
  const std::pair<int, int> starts[] = {{-2, 0}, {0, 0}, {2, 2}, {3, 3}, {7, 3}};
  for (const auto& [start, expected] : starts) EXPECT_EQ(WelcomeNavigation(start).step(), expected) << start;
  WelcomeNavigation nav(0);
  EXPECT_FALSE(nav.backVisible());
  nav.move(-1);
  EXPECT_EQ(nav.step(), 0);
  EXPECT_FALSE(nav.forward());
  for (int i = 0; i < 5; ++i) nav.move(+1);
  EXPECT_EQ(nav.step(), 3);
  EXPECT_TRUE(nav.forward());
  EXPECT_TRUE(nav.backVisible());
}

TEST(WelcomeNavigation, PracticeNeedsTheSpeechModelAndTheKeyWatch) {
  EXPECT_TRUE(WelcomeNavigation::canStartPractice(ModelState::ready(), true));
  EXPECT_FALSE(WelcomeNavigation::canStartPractice(ModelState::ready(), false));
  for (const ModelState& state : {ModelState::loading(0.9), ModelState::failed("x"), ModelState::notLoaded()})
    EXPECT_FALSE(WelcomeNavigation::canStartPractice(state, true)) << describe(state);
}

// Finishing with the switch on writes the autostart entry once; an entry
// that is there already is left as it is; the switch off writes nothing.
TEST(WelcomeNavigation, FinishWritesTheAutostartEntryOnce) {
  TempHome home;
  XdgAutostart autostart("/usr/bin/talvenor", home.path() / "config");
  StateDriver f;
  PermissionHelpers permissions(f.probeShared, f.desktop, f.identity, autostart, f.settings, f.queue);

  WelcomeNavigation off(3);
  off.launchAtLogin = false;
  off.finish(permissions);
  EXPECT_FALSE(std::filesystem::exists(autostart.entryPath()));

  WelcomeNavigation on(3);
  on.finish(permissions);
  ASSERT_TRUE(std::filesystem::exists(autostart.entryPath()));
  EXPECT_EQ(autostart.status(), LoginItemStatus::enabled);
  // A second finish finds it enabled and writes nothing: a hand edit stays.
  writeFile(autostart.entryPath(), readFile(autostart.entryPath()) + "# kept\n");
  on.finish(permissions);
  EXPECT_NE(readFile(autostart.entryPath()).find("# kept"), std::string::npos);
}

// A missing microphone brings the welcome back only until the user has been
// through it; a missing accessibility right always does.
TEST(WelcomeLaunch, OpensAtTheFirstStartOrWhileARightIsMissing) {
  struct Case {
    bool first, finished;
    Mic mic;
    bool accessibility, opens;
  } cases[] = {
      {true, false, Mic::authorized, true, true},     {true, true, Mic::authorized, true, true},
      {false, false, Mic::authorized, true, false},   {false, true, Mic::authorized, true, false},
      {false, false, Mic::notDetermined, true, true}, {false, false, Mic::denied, true, true},
      {false, true, Mic::denied, true, false},        {false, true, Mic::notDetermined, true, false},
      {false, false, Mic::authorized, false, true},   {false, true, Mic::authorized, false, true},
      {false, true, Mic::denied, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(welcomeAtLaunch(c.first, c.finished, c.mic, c.accessibility), c.opens)
        << "first " << c.first << " finished " << c.finished << " mic " << static_cast<int>(c.mic)
        << " accessibility " << c.accessibility;
}

TEST(WelcomeBackground, BoostRisesAtAPressAndSettlesAfterThreeSeconds) {
  EXPECT_DOUBLE_EQ(waveBoost(std::nullopt), 1.0);
  EXPECT_DOUBLE_EQ(waveBoost(-0.5), 1.0);
  EXPECT_DOUBLE_EQ(waveBoost(0), 2.6);
  EXPECT_NEAR(waveBoost(0.5), 1.533, 0.001);
  EXPECT_NEAR(waveBoost(1), 1.177, 0.001);
  EXPECT_GT(waveBoost(2.999), 1.0);
  EXPECT_DOUBLE_EQ(waveBoost(3), 1.0);
}

TEST(WelcomeBackground, WavesAreSampledEveryThreePointsAndDriftByTheirSpeed) {
  const auto points = wavePoints(kWelcomeWaves[0], 680, 540, 0, 1);
  ASSERT_FALSE(points.empty());
  EXPECT_DOUBLE_EQ(points.front().x(), 0);
  EXPECT_DOUBLE_EQ(points.back().x(), 681);
  EXPECT_EQ(points.size(), 228u);
  // At the left edge the envelope is 0.35 of the amplitude.
  const WelcomeWave& w = kWelcomeWaves[0];
  EXPECT_NEAR(points.front().y(), w.y * 540 + 0.35 * w.amplitude * std::sin(w.phase), 1e-9);
  // Still waves (t = 0) do not move; a press swells them 2.6 times.
  EXPECT_EQ(wavePoints(w, 680, 540, 0, 1), wavePoints(w, 680, 540, 0, 1));
  const auto boosted = wavePoints(w, 680, 540, 0, 2.6);
  const double base = w.y * 540;
  EXPECT_NEAR(boosted[57].y() - base, 2.6 * (points[57].y() - base), 1e-9);
  // Each wave drifts by its own speed, rows 2 and 5 the other way.
  for (const WelcomeWave& wave : kWelcomeWaves) {
    const auto at = wavePoints(wave, 680, 540, 1.0, 1);
    EXPECT_NEAR(at.front().y(), wave.y * 540 + 0.35 * wave.amplitude * std::sin(wave.phase + wave.speed), 1e-9);
  }
  EXPECT_LT(kWelcomeWaves[1].speed, 0);
  EXPECT_LT(kWelcomeWaves[4].speed, 0);
}

}  // namespace
}  // namespace talvenor::testing
