#include "ui/packages/privacy_sheet.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QSaveFile>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <optional>

#include "cleanup/service_endpoints.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "ui/kit/file_panels.h"

namespace talvenor::PrivacySheet {
namespace {

constexpr double kMargin = 56;  // points on every side of the A4 page

std::string hostOf(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  QString host = url.host();
  if (host.isEmpty()) return address;
  if (url.port() > 0) host += ":" + QString::number(url.port());
  return host.toStdString();
}

std::string programVersion() {
  const std::string version = TALVENOR_VERSION;
  return version.empty() ? "?" : version;
}

enum class Style { title, small, heading, body, mono, footnote };

void addParagraph(QTextCursor& cursor, bool& first, const std::string& text, Style style, double spacingAfter) {
  QFont font = QFontDatabase::systemFont(style == Style::mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
  switch (style) {
    case Style::title: font.setPointSizeF(18), font.setBold(true); break;
    case Style::small: font.setPointSizeF(10); break;
    case Style::heading: font.setPointSizeF(12.5), font.setBold(true); break;
    case Style::body: font.setPointSizeF(10.5); break;
    case Style::mono: font.setPointSizeF(10.5), font.setWeight(QFont::DemiBold); break;
    case Style::footnote: font.setPointSizeF(9.5); break;
  }
  QTextBlockFormat block;
  block.setBottomMargin(spacingAfter);
  QTextCharFormat chars;
  chars.setFont(font);
  if (first) {
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(chars);
    first = false;
  } else {
    cursor.insertBlock(block, chars);
  }
  cursor.insertText(QString::fromStdString(text), chars);
}

}  // namespace

std::vector<Host> privacyHosts() {
  const ServiceEndpoints endpoints = serviceEndpoints();
  return {
      {hostOf(endpoints.modelServer),
       localized("Download of the speech and language models (once, and after model updates)"),
       localized("IP address, requested file")},
      {hostOf(endpoints.updateService), localized("Check for a new version, at most once a day"),
       localized("IP address, app name and version")},
      {hostOf(endpoints.packService), localized("Word lists of the packages, when switched on; at most one check a day"),
       localized("IP address, requested file")},
      {hostOf(endpoints.feedback) + "/v1/feedback", localized("Feedback, only when the user sends it"),
       localized("The text the user writes, optionally a diagnostic report without dictated text")},
  };
}

std::string versionLine(const std::string& version, std::chrono::system_clock::time_point date) {
  const bool english = interfaceLanguage() != AppLanguage::de;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  const QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
  const QString formatted = english ? QLocale(QLocale::English, QLocale::UnitedStates).toString(day, "MMMM d, yyyy")
                                    : QLocale(QLocale::German, QLocale::Germany).toString(day, "d. MMMM yyyy");
  return localizedFormat("Talvenor %@ for Linux · as of %@", {version, formatted.toStdString()});
}

std::unique_ptr<QTextDocument> makePrivacyDocument(std::chrono::system_clock::time_point date) {
  auto document = std::make_unique<QTextDocument>();
  document->setDocumentMargin(0);
  QTextCursor cursor(document.get());
  bool first = true;
  auto add = [&](const std::string& text, Style style, double after) { addParagraph(cursor, first, text, style, after); };
  add(localized("What Talvenor sends"), Style::title, 4);
  add(versionLine(programVersion(), date), Style::small, 14);
  add(localized("Processing of dictations"), Style::heading, 6);
  add(localized("Speech recognition and cleanup run entirely on this computer. Audio and dictated text are not sent "
                "to any server, also not to Talvenor. The recordings are kept in memory only and are not written to "
                "disk."),
      Style::body, 6);
  add(localized("With the Medical or Legal & Tax package, professional secrecy mode applies: dictations are not saved "
                "in the history unless the user switches it on (then for 24 hours, 7 or 30 days at most, on this "
                "computer only), and neither history nor notes are synced, not even encrypted. Users who are not "
                "bound by professional secrecy can turn the mode off per device."),
      Style::body, 14);
  add(localized("Connections"), Style::heading, 6);
  add(localized("All servers are operated by Talvenor in Germany. They store IP addresses only shortened and delete "
                "their logs after 7 days."),
      Style::body, 6);
  for (const Host& host : privacyHosts()) {
    add(host.name, Style::mono, 1);
    add("  " + host.purpose, Style::body, 1);
    add("  " + localizedFormat("Data: %@", {host.data}), Style::body, 8);
  }
  add(localized("Talvenor contacts no other servers. An automated test of the app (network audit) fails as soon as a "
                "request goes to any other host."),
      Style::body, 14);
  add(localized("Optional: sync"), Style::heading, 6);
  add(localized("Only if the user switches it on: dictionary, snippets, settings, statistics and notes are written "
                "end-to-end encrypted to the user's own sync folder, the history only if switched on separately. In "
                "professional secrecy mode, neither history nor notes are synced. Only the user's devices hold the "
                "key. Talvenor has no access."),
      Style::body, 14);
  add(localized("This sheet describes the technical behavior of the app. It is not a legal assessment."),
      Style::footnote, 6);
  return document;
}

bool writePDF(const std::filesystem::path& file, std::string* error) {
  // Written beside the chosen file and moved over it whole: a file already
  // there stays as it was until the new one is complete.
  QSaveFile out(QString::fromStdString(file.string()));
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString().toStdString();
    return false;
  }
  {
    QPdfWriter writer(&out);
    writer.setCreator(QStringLiteral("Talvenor"));
    writer.setTitle(QString::fromStdString(localized("What Talvenor sends")));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
    auto document = makePrivacyDocument(std::chrono::system_clock::now());
    document->print(&writer);
  }
  if (out.pos() <= 0) {
    out.cancelWriting();
    if (error) *error = "nothing was written";
    return false;
  }
  if (!out.commit()) {
    if (error) *error = out.errorString().toStdString();
    return false;
  }
  return true;
}

void savePDF(FilePanels& panels, QWidget* parent, std::function<void(std::optional<std::filesystem::path>)> done) {
  QPointer<QWidget> over(parent);
  panels.chooseSaveFile(
      parent, localized("Save “What Talvenor sends” as PDF …"), localized("Talvenor – What is sent.pdf"),
      FilePanelType{"PDF", {"pdf"}}, [over, done = std::move(done)](std::optional<std::filesystem::path> chosen) {
        std::optional<std::filesystem::path> written;
        if (chosen) {
          std::string error;
          if (writePDF(*chosen, &error)) {
            written = chosen;
          } else {
            // The file name only: the folder the user chose may name a client or a case.
            appLog().error("disclosure PDF not written to %{public}s: %{public}s", chosen->filename().string(), error);
            const QString headline = QString::fromStdString(localized("The PDF could not be saved"));
            auto* alert = new QMessageBox(QMessageBox::Warning, headline, headline, QMessageBox::Ok, over.data());
            alert->setInformativeText(QString::fromStdString(
                localizedFormat("“%@” could not be written. Choose a folder you can write to and try again.",
                                {chosen->filename().string()})));
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->open();
          }
        }
        if (done) done(std::move(written));
      });
}

}  // namespace talvenor::PrivacySheet
