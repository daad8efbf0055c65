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

namespace {

// A plain address: no character a mail program could read as the start of
// another field or as an escape.
bool isPlainAddress(const QString& address) {
  static const QRegularExpression plain(
      QStringLiteral("^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
  return plain.match(address).hasMatch();
}

// Text that a mail program decoding the whole link before splitting it
// would take for one more field ("x;attach=…").
bool holdsAField(const QString& text) {
  static const QRegularExpression field(QStringLiteral("[&;?#]\\s*[A-Za-z][A-Za-z0-9_-]*\\s*="));
  return field.match(text).hasMatch();
}

}  // namespace

std::optional<QUrl> guideMailUrl(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("mailto")) return std::nullopt;
  // Nothing after "#" is part of a mail; some programs read on into it.
  if (parsed.hasFragment() || url.contains(QLatin1Char('#'))) return std::nullopt;
  QStringList to;
  for (const QString& address : parsed.path(QUrl::FullyDecoded).split(QLatin1Char(','))) {
    if (!isPlainAddress(address.trimmed())) return std::nullopt;
    to << address.trimmed();
  }
  QStringList cc, bcc;
  QString subject, body;
  bool hasSubject = false, hasBody = false;
  // Mail programs split the query at ";" as well as at "&".
  const QString query = parsed.query(QUrl::FullyEncoded);
  for (const QString& item : query.split(QRegularExpression(QStringLiteral("[&;]")), Qt::SkipEmptyParts)) {
    const QString key = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8()).trimmed().toLower();
    const QString value = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 1).toUtf8());
    if (key == QLatin1String("to") || key == QLatin1String("cc") || key == QLatin1String("bcc")) {
      QStringList& list = key == QLatin1String("to") ? to : key == QLatin1String("cc") ? cc : bcc;
      for (const QString& address : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!isPlainAddress(address.trimmed())) return std::nullopt;
        list << address.trimmed();
      }
    } else if (key == QLatin1String("subject") || key == QLatin1String("body")) {
      if (holdsAField(value)) return std::nullopt;
      (key == QLatin1String("subject") ? subject : body) = value;
      (key == QLatin1String("subject") ? hasSubject : hasBody) = true;
    } else {
      // "attach=" and its like name a file of the user's to send along.
      return std::nullopt;
    }
  }
  // Built anew from the parts: what is opened is exactly what was read.
  QByteArray built = "mailto:" + to.join(QLatin1Char(',')).toLatin1();
  QList<QByteArray> fields;
  if (!cc.isEmpty()) fields << "cc=" + cc.join(QLatin1Char(',')).toLatin1();
  if (!bcc.isEmpty()) fields << "bcc=" + bcc.join(QLatin1Char(',')).toLatin1();
  if (hasSubject) fields << "subject=" + QUrl::toPercentEncoding(subject);
  if (hasBody) fields << "body=" + QUrl::toPercentEncoding(body);
  if (!fields.isEmpty()) built += "?" + fields.join('&');
  QUrl out = QUrl::fromEncoded(built, QUrl::StrictMode);
  if (!out.isValid()) return std::nullopt;
  return out;
}

bool isOpenableGuideLink(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("https")) return !parsed.host().isEmpty();
  if (scheme == QLatin1String("mailto")) return guideMailUrl(url).has_value();
  return false;
}

bool openGuideLink(const QString& url) {
  if (!isOpenableGuideLink(url)) return false;
  if (const auto mail = guideMailUrl(url)) return QDesktopServices::openUrl(*mail);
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
