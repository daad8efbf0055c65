#!/usr/bin/env bash
# Pictures of the program's windows for review: a scratch data folder with a
# realistic week (scripts run talvenor-snapshot-data), then every picture of
# the lists below in English and German, light and dark, at a pixel ratio of
# 2, offscreen, as OUTDIR/<name>-<en|de>-<light|dark>.png.
#
#   bash scripts/snapshots.sh OUTDIR            (uses build/test, or $TALVENOR_BUILD_DIR)
#   SNAPSHOT_ONLY=keyboard bash scripts/snapshots.sh OUTDIR   (names matching a pattern)
#
# Add a picture by adding a line to PICTURES: "name|preview name|VAR=value …".
set -euo pipefail
out=${1:?usage: snapshots.sh OUTDIR}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVENOR_BUILD_DIR:-$root/build/test}
exe=$build/src/app/talvenor
data=$build/src/app/tools/talvenor-snapshot-data
[ -x "$exe" ] && [ -x "$data" ] || { echo "build talvenor and talvenor-snapshot-data first ($build)" >&2; exit 1; }

PICTURES=(
  # The main window at every section.
  "window-overview|overview|"
  "window-history|history|"
  "window-notes|notes|"
  "window-general|general|"
  "window-keyboard|keyboard|"
  "window-inserting|inserting|"
  "window-audio|audio|"
  "window-ai|ai|"
  "window-dictionary|dictionary|"
  "window-snippets|snippets|"
  "window-packs|packs|"
  "window-coding|coding|"
  # The data page with sync on, over the program's engine and a scratch sync folder.
  # It turns sync on in its settings: it runs over a copy of the data folder,
  # so that the other pictures show the data page with sync off.
  "window-data-sync|data|TALVENOR_SYNC=1 TALVENOR_SNAPSHOT_DELAY=4 SNAPSHOT_OWN_HOME=1"
  "window-data|data|"
  "window-permissions|permissions|TALVENOR_SNAPSHOT_DELAY=1.5"
  "window-about|about|"
  # The quick panels.
  "panel-history|overview|TALVENOR_PANEL=history"
  "panel-add|overview|TALVENOR_PANEL=add"
  # The feedback window (its report preview, thank-you view and the update
  # window are pictured by tests/feedback/feedback_window_test.cpp).
  "feedback-form|overview|TALVENOR_PANEL=feedback"
  # Panels, the welcome window and other pictures go here, e.g.
  # "onboarding-2|onboarding|TALVENOR_ONBOARDING_STEP=2"
  # The welcome window's four pages (offscreen no right is granted), still:
  # the introduction's entrance would be caught half way. The access rows
  # wait for the sound server's answer, which comes from a thread of its own.
  "onboarding-0|onboarding|TALVENOR_ONBOARDING_STEP=0 TALVENOR_REDUCE_MOTION=1"
  "onboarding-1|onboarding|TALVENOR_ONBOARDING_STEP=1 TALVENOR_REDUCE_MOTION=1 TALVENOR_SNAPSHOT_DELAY=1.5"
  "onboarding-2|onboarding|TALVENOR_ONBOARDING_STEP=2 TALVENOR_REDUCE_MOTION=1"
  "onboarding-3|onboarding|TALVENOR_ONBOARDING_STEP=3 TALVENOR_REDUCE_MOTION=1"
  # The Permissions page in a GNOME Wayland session (key command, clipboard).
  "window-permissions-wayland|permissions|XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME TALVENOR_SNAPSHOT_DELAY=1.5"
)

# Every page of the main window once more at its smallest size, 820 × 560,
# as small-<page>-….
for picture in "${PICTURES[@]}"; do
  IFS='|' read -r name preview vars <<<"$picture"
  [[ "$name" == window-* ]] || continue
  PICTURES+=("small-${name#window-}|$preview|$vars TALVENOR_WINDOW_SIZE=820x560")
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_STATE_HOME="$scratch/home/.local/state" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
# Nothing reaches the network: the services point at a closed local port.
printf '{"modelServerURL": "http://127.0.0.1:9/", "packServiceURL": "http://127.0.0.1:9/v1/",
  "updateServiceURL": "http://127.0.0.1:9/"}' \
  >"$XDG_CONFIG_HOME/Talvenor/settings.json"
unset TALVENOR_APPEARANCE TALVENOR_PANEL TALVENOR_ONBOARDING_STEP TALVENOR_SYNC TALVENOR_WINDOW_SIZE
# One sync key for every picture, in a file: no keyring is asked.
export TALVENOR_SYNC_KEYFILE="$scratch/home/sync.key"
QT_QPA_PLATFORM=offscreen "$data" >/dev/null

# A screen as a desktop has one (1920 × 1080 at a pixel ratio of 2): the
# offscreen platform's own is 800 × 600, which squeezes larger windows.
printf '{"screens": [{"name": "screen", "x": 0, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96}]}' \
  >"$scratch/screen.json"
export QT_QPA_PLATFORM="offscreen:configfile=$scratch/screen.json" QT_SCALE_FACTOR=2
export TALVENOR_SNAPSHOT_DELAY=${TALVENOR_SNAPSHOT_DELAY:-0.5}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
jobs=()
for picture in "${PICTURES[@]}"; do
  IFS='|' read -r name preview vars <<<"$picture"
  [[ -z "${SNAPSHOT_ONLY:-}" || "$name" == *${SNAPSHOT_ONLY}* ]] || continue
  for language in en de; do
    for appearance in light dark; do
      jobs+=("$name|$preview|$vars|$language|$appearance")
    done
  done
done

shoot() {
  IFS='|' read -r name preview vars language appearance <<<"$1"
  local file="$out/$name-$language-$appearance.png"
  if [[ "$vars" == *SNAPSHOT_OWN_HOME=1* ]]; then
    local own
    own=$(mktemp -d "$scratch/own.XXXXXX")
    cp -a "$HOME" "$own/home"
    export HOME="$own/home" XDG_CONFIG_HOME="$own/home/.config" XDG_DATA_HOME="$own/home/.local/share"
    export XDG_STATE_HOME="$own/home/.local/state" XDG_CACHE_HOME="$own/home/.cache"
  fi
  local locale=en_US.UTF-8
  [ "$language" = de ] && locale=de_DE.UTF-8
  # shellcheck disable=SC2086
  if ! env LANGUAGE="$language" LANG="$locale" LC_MESSAGES="$locale" TALVENOR_APPEARANCE="$appearance" \
      TALVENOR_WINDOW_SIZE=1000x680 TALVENOR_SNAPSHOT="$file" $vars \
      timeout 120 "$exe" --preview "$preview" >"$file.log" 2>&1; then
    echo "failed: $name $language $appearance" >&2
    cat "$file.log" >&2
    return 1
  fi
  rm -f "$file.log"
  echo "$file"
}
export -f shoot
export out exe scratch
printf '%s\n' "${jobs[@]}" | xargs -P "${SNAPSHOT_JOBS:-3}" -I{} bash -c 'shoot "$@"' _ {}

# The tray menu whole with its History and Help submenus
# (tray-menu-history, tray-menu-help), the recording indicator and the open
# quick panels, which no preview reaches, are drawn by their test.
pictures=$build/tests/ui/tray/quick_panels_tests
if [ -x "$pictures" ] && [[ -z "${SNAPSHOT_ONLY:-}" || "tray-menu indicator" == *${SNAPSHOT_ONLY}* ]]; then
  for language in en de; do
    for appearance in light dark; do
      TALVENOR_PICTURES_DIR="$out" TALVENOR_PICTURES_SUFFIX="-$language-$appearance" \
        TALVENOR_PICTURES_LANGUAGE=$language TALVENOR_PICTURES_APPEARANCE=$appearance \
        "$pictures" --gtest_filter='TrayPictures*' >/dev/null || echo "failed: tray pictures $language $appearance" >&2
    done
  done
fi

# The notes page empty, with a summary open and with the rules-only message,
# drawn by its test (the preview shows it filled).
notes_tests=$build/tests/ui/ui_notes_tests
if [ -x "$notes_tests" ] && [[ -z "${SNAPSHOT_ONLY:-}" || notes == *${SNAPSHOT_ONLY}* ]]; then
  for language in en de; do
    for appearance in light dark; do
      TALVENOR_PICTURES_DIR="$out" TALVENOR_PICTURES_SUFFIX="-$language-$appearance" \
        TALVENOR_PICTURES_LANGUAGE=$language TALVENOR_PICTURES_APPEARANCE=$appearance \
        "$notes_tests" --gtest_filter='NotesPictures*' >/dev/null || echo "failed: notes pictures $language $appearance" >&2
    done
  done
fi
# The restore sheet, and the data page in each sync status with the two
# recovery-code sheets (OUTDIR/data-sync-<status>-…), drawn by the data page's test.
data_tests=$build/tests/ui/ui_data_page_tests
if [ -x "$data_tests" ] && [[ -z "${SNAPSHOT_ONLY:-}" || "data-restore-sheet data-sync" == *${SNAPSHOT_ONLY}* ]]; then
  for language in en de; do
    for appearance in light dark; do
      TALVENOR_PICTURES_DIR="$out" TALVENOR_PICTURES_SUFFIX="-$language-$appearance" \
        TALVENOR_PICTURES_LANGUAGE=$language TALVENOR_PICTURES_APPEARANCE=$appearance \
        "$data_tests" --gtest_filter='*DataPictures*' >/dev/null || echo "failed: restore sheet $language $appearance" >&2
    done
  done
fi

# The packages page in three states with the package introduction, and the
# coding page's project sheet, drawn by their tests over data they make.
for tests in "$build/tests/ui/packages/ui_packages_page_tests|PackagesPictures.*|packages" \
             "$build/tests/ui/coding/ui_coding_tests|CodingPictures.*|project" \
             "$build/tests/ui/welcome_window_tests|WelcomeTest.ModelPictures*|models"; do
  IFS='|' read -r binary filter label <<<"$tests"
  [[ -z "${SNAPSHOT_ONLY:-}" || "$label" == *${SNAPSHOT_ONLY}* ]] || continue
  [ -x "$binary" ] || { echo "build $(basename "$binary") for its pictures ($build)" >&2; continue; }
  for language in en de; do
    for appearance in light dark; do
      TALVENOR_PICTURES_DIR="$out" TALVENOR_PICTURES_SUFFIX="-$language-$appearance" \
        TALVENOR_PICTURES_LANGUAGE=$language TALVENOR_PICTURES_APPEARANCE=$appearance \
        "$binary" --gtest_filter="$filter" >/dev/null || echo "failed: $label pictures $language $appearance" >&2
    done
  done
done

# The vocabulary sheets (term and snippet editors, the import preview) and the
# dictionary and snippets pages empty and filled, in both languages and
# appearances, drawn by the pages' test as OUTDIR/<sheet>-<en|de>-<light|dark>.png.
vocabulary_tests=$build/tests/ui/ui_vocabulary_tests
if [[ -z "${SNAPSHOT_ONLY:-}" || "term-editor snippet-editor import-preview dictionary snippets" == *${SNAPSHOT_ONLY}* ]]; then
  if [ -x "$vocabulary_tests" ]; then
    TALVENOR_SNAPSHOT_DIR="$out" "$vocabulary_tests" --gtest_filter='PagesTest.*PicturesInEnglishAndGerman' >/dev/null ||
      echo "failed: vocabulary pictures" >&2
  else
    echo "build ui_vocabulary_tests for the vocabulary sheets' pictures ($build)" >&2
  fi
fi

# The settings pages with their sheets (the licence texts), drawn by their
# test with fixed devices, as OUTDIR/settings-<page>-<en|de>-<light|dark>.png.
settings_pictures=$build/tests/ui/settings/ui_settings_tests
if [ -x "$settings_pictures" ] && [[ -z "${SNAPSHOT_ONLY:-}" || settings == *${SNAPSHOT_ONLY}* ]]; then
  for language in en de; do
    for appearance in light dark; do
      TALVENOR_PICTURES_DIR="$out" TALVENOR_PICTURES_SUFFIX="-$language-$appearance" \
        TALVENOR_PICTURES_LANGUAGE=$language TALVENOR_PICTURES_APPEARANCE=$appearance \
        "$settings_pictures" --gtest_filter='SettingsPictures*' >/dev/null ||
        echo "failed: settings pictures $language $appearance" >&2
    done
  done
fi

# The guide: a chapter and the practice tour waiting, not yet, done and its
# summary, drawn by the guide's test (no preview name reaches a tour's
# states), as OUTDIR/guide-<picture>-<en|de>-<light|dark>.png.
guide_tests=$build/tests/ui/guide_window_tests
if [[ -z "${SNAPSHOT_ONLY:-}" || guide == *${SNAPSHOT_ONLY}* ]]; then
  if [ -x "$guide_tests" ]; then
    for language in en de; do
      for appearance in light dark; do
        TALVENOR_APPEARANCE=$appearance TALVENOR_GUIDE_PICTURES="$out" TALVENOR_GUIDE_PICTURE_SUFFIX="-$appearance" \
          TALVENOR_GUIDE_PICTURE_LANGUAGE=$language "$guide_tests" --gtest_filter='GuidePictures.*' >/dev/null ||
          echo "failed: guide pictures $language $appearance" >&2
      done
    done
    ls "$out"/guide-*.png
  else
    echo "build guide_window_tests for the guide's pictures ($build)" >&2
  fi
fi

# The history and overview pages empty, switched off and with a second
# device, which the preview's data does not show, drawn by their test as
# OUTDIR/data-<picture>-<en|de>-<light|dark>.png.
data_tests=$build/tests/ui/data/ui_history_page_tests
if [[ -z "${SNAPSHOT_ONLY:-}" || "data-history data-overview" == *${SNAPSHOT_ONLY}* ]]; then
  if [ -x "$data_tests" ]; then
    for language in en de; do
      for appearance in light dark; do
        TALVENOR_APPEARANCE=$appearance TALVENOR_DATA_PICTURES="$out" TALVENOR_DATA_PICTURE_LANGUAGE=$language \
          "$data_tests" --gtest_filter='OverviewPageTest.Pictures' >/dev/null ||
          echo "failed: data pictures $language $appearance" >&2
      done
    done
    ls "$out"/data-*.png
  else
    echo "build ui_history_page_tests for the data pages' pictures ($build)" >&2
  fi
fi

# The feedback window filled in (an enabled "Send"), without a report (the
# "View …" link disabled), its report preview and thank-you view, and the
# update window, drawn by their test in the program's style and palette, as
# OUTDIR/feedback-<view>-<en|de>-<light|dark>.png and update-window-….
# (feedback-form-… is the preview's empty form and stays as it is.)
feedback_tests=$build/tests/feedback/feedback_window_tests
if [[ -z "${SNAPSHOT_ONLY:-}" || "feedback update-window" == *${SNAPSHOT_ONLY}* ]]; then
  if [ -x "$feedback_tests" ]; then
    for appearance in light dark; do
      sheets=$(mktemp -d)
      TALVENOR_SNAPSHOT_DIR="$sheets" TALVENOR_PICTURES_APPEARANCE=$appearance \
        "$feedback_tests" --gtest_filter='FeedbackWindowTest.EveryView*:*Update*' >/dev/null ||
        echo "failed: feedback pictures $appearance" >&2
      for file in "$sheets"/*.png; do
        [ -e "$file" ] || continue
        base=$(basename "$file" .png)
        mv "$file" "$out/$base-$appearance.png"
        echo "$out/$base-$appearance.png"
      done
      rm -rf "$sheets"
    done
  else
    echo "build feedback_window_tests for the feedback window's pictures ($build)" >&2
  fi
fi
