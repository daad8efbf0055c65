#include "ui/guide/guide_text.h"

#include <QDesktopServices>
#include <QUrl>
#include <QRegularExpression>
#include <QUrlQuery>

#include "ui/kit/colors.h"

namespace talvenor {
namespace {

QColor blended(const QColor& over, const QColor& under, double opacity) {
  return QColor::fromRgbF(static_cast<float>(over.redF() * opacity + under.redF() * (1 - opacity)),
                          static_cast<float>(over.greenF() * opacity + under.greenF() * (1 - opacity)),
                          static_cast<float>(over.blueF() * opacity + under.blueF() * (1 - opacity)));
}

QString escaped(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

}  // namespace

QString styledTextMarkup(const StyledText& text, const QPalette& palette) {
  const QColor codeBackground =
      blended(secondaryTextColor(palette), palette.color(QPalette::Window), 0.18);
  QString out;
  for (const auto& run : text) {
    QString piece = escaped(run.text);
    if (run.has(StyledRun::code))
      piece = QStringLiteral("<span style=\"font-weight:600; background-color:%1;\">&#8201;%2&#8201;</span>")
                  .arg(codeBackground.name(), piece);
    if (run.has(StyledRun::strong)) piece = "<b>" + piece + "</b>";
    if (run.has(StyledRun::emphasis)) piece = "<i>" + piece + "</i>";
    if (run.has(StyledRun::strikethrough)) piece = "<s>" + piece + "</s>";
    if (!run.link.empty())
      piece = QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromStdString(run.link).toHtmlEscaped(), piece);
    out += piece;
  }
  return out;
}

bool isOpenableGuideLink(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("https")) return !parsed.host().isEmpty();
  if (scheme == QLatin1String("mailto")) {
    if (parsed.path().isEmpty()) return false;
    // Only the message's own fields: a mail program may take "attach=" (and
    // its like) as a file of the user's to send along.
    static const QStringList fields{QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                    QStringLiteral("subject"), QStringLiteral("body")};
    // Mail programs split the query at ";" as well as at "&".
    const QString query = parsed.query(QUrl::FullyEncoded);
    for (const QString& item : query.split(QRegularExpression(QStringLiteral("[&;]")), Qt::SkipEmptyParts)) {
      const QString key = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8()).trimmed();
      if (!fields.contains(key.toLower())) return false;
    }
    return true;
  }
  return false;
}

bool openGuideLink(const QString& url) {
  if (!isOpenableGuideLink(url)) return false;
  return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

QLabel* makeStyledLabel(const StyledText& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(styledTextMarkup(text, label->palette()));
  label->setWordWrap(true);
  // The label never follows a link itself; the guide decides what may open.
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                 Qt::LinksAccessibleByKeyboard);
  QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) { openGuideLink(link); });
  return label;
}

QLabel* makePlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace talvenor
