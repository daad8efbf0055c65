#pragma once
// Pictures of windows that no preview name reaches, drawn by their tests for
// review: the language and appearance come from TALVENOR_PICTURES_LANGUAGE and
// TALVENOR_PICTURES_APPEARANCE, and a picture is written only when
// TALVENOR_PICTURES_DIR is set (scripts/snapshots.sh does); otherwise it is
// only checked to have been drawn.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "core/base/localization.h"
#include "ui/kit/appearance.h"

namespace talvenor::testing {

inline void usePictureLanguageAndAppearance() {
  if (const char* language = std::getenv("TALVENOR_PICTURES_LANGUAGE"); language && std::string(language) == "de")
    setInterfaceLanguage(AppLanguage::de);
  const char* appearance = std::getenv("TALVENOR_PICTURES_APPEARANCE");
  applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
}

inline void widgetPicture(QWidget& widget, const std::string& name) {
  QTest::qWait(50);
  const QPixmap pixmap = widget.grab();
  ASSERT_FALSE(pixmap.isNull()) << name;
  ASSERT_GT(pixmap.width(), 10) << name;
  const char* dir = std::getenv("TALVENOR_PICTURES_DIR");
  if (!dir) return;
  const char* suffix = std::getenv("TALVENOR_PICTURES_SUFFIX");
  const std::string file = std::string(dir) + "/" + name + (suffix ? suffix : "") + ".png";
  ASSERT_TRUE(pixmap.save(QString::fromStdString(file))) << file;
}

}  // namespace talvenor::testing
