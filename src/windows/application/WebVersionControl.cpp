#include "windows/application/WebVersionControl.h"

#include "BuildInfo.h"
#include "platform/DialogSeam.h"
#include "platform/NetworkReachability.h"
#include "windows/application/DefXmlReader.h"
#include "windows/application/NewVersionWindow.h"
#include "windows/application/NoNewVersionWindow.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <tuple>

namespace {
int gStallMilliseconds = 30000;
// A version document is a few lines; a larger answer is not one, and is not read further.
constexpr qint64 kMaxDocument = 64 * 1024;

QUrl &ServerSlot()
{
    static QUrl address = [] {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(QString::fromLatin1(BuildInfo::kWebHost));
        return url;
    }();
    return address;
}

QString &RunningVersionSlot()
{
    static QString version;
    return version;
}

QString RunningVersion()
{
    if (!RunningVersionSlot().isEmpty())
        return RunningVersionSlot();
    return QString::fromLatin1(BuildInfo::kShortVersion);
}

// The leading whole number of a text; none gives 0.
qint32 LeadingNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint32 value = match.captured(1).toInt(&ok);
    return ok ? value : 0;
}

// The page body, or nothing when the server does not answer 200 in time or answers more than a
// version document holds.
QByteArray FetchDocument(const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(gStallMilliseconds);
    QPointer<QNetworkReply> reply = manager.get(request);
    // The reply takes no more from the connection than a document may hold before it is read.
    reply->setReadBufferSize(kMaxDocument);
    QByteArray body;
    bool tooLarge = false;
    Wakeable progress;
    QObject context;
    QObject::connect(reply, &QNetworkReply::finished, &context, [&progress] { progress.Wake(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &context,
                     [&progress, &tooLarge, &reply](qint64, qint64 announced) {
        if (announced > kMaxDocument) {
            tooLarge = true;
            reply->abort();
        }
        progress.Wake();
    });
    // Read as it comes, so that the reply's own buffer never fills and the size is known.
    QObject::connect(reply, &QIODevice::readyRead, &context, [&body, &tooLarge, &reply] {
        body += reply->readAll();
        if (body.size() > kMaxDocument) {
            tooLarge = true;
            reply->abort();
        }
    });
    // The time-out counts from the last progress, so a slow but moving answer is not cut.
    while (reply && !reply->isFinished()) {
        if (!progress.Wait(gStallMilliseconds))
            break;
    }
    const bool answered = reply && !tooLarge && reply->isFinished() && reply->error() == QNetworkReply::NoError
                          && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (answered)
        body += reply->readAll();
    if (reply) {
        reply->abort();
        delete reply;
    }
    return answered ? body : QByteArray();
}
}

WebVersionControl::WebVersionControl(QObject *parent)
    : Thread(parent)
{
}

void WebVersionControl::Initialise(bool reportSameVersion)
{
    pReportSameVersion = reportSameVersion;
}

QUrl WebVersionControl::ServerAddress()
{
    return ServerSlot();
}

void WebVersionControl::SetServerAddress(const QUrl &address)
{
    ServerSlot() = address;
}

void WebVersionControl::SetRunningVersion(const QString &version)
{
    RunningVersionSlot() = version;
}

void WebVersionControl::SetStallTimeout(int milliseconds)
{
    gStallMilliseconds = milliseconds;
}

void WebVersionControl::Event_Run()
{
    EmailVersionControl();
}

qint32 WebVersionControl::UTFormatVersion(qint32 first, qint32 second, qint32 third)
{
    const auto part = [](qint32 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return (part(first) + part(second) + part(third)).toInt();
}

void WebVersionControl::EmailVersionControl()
{
    QUrl url = ServerAddress();
    if (!NetworkReaches(url.host()))
        return;
    url.setPath(QStringLiteral("/tillerbyversioncontrol.xml"));
    const QString document = QString::fromUtf8(FetchDocument(url)).trimmed();
    if (document.isEmpty())
        return;

    DefXmlReader reader;
    try {
        reader.Parse(document);
    } catch (const XmlReaderException &) {
        // A page that is not well-formed XML (an error page, a cut answer) is no answer.
        return;
    }
    if (reader.GetParameter(QStringLiteral("ApplicationName")).compare(QLatin1String(BuildInfo::kProductName), Qt::CaseInsensitive) != 0)
        return;

    const qint32 major = LeadingNumber(reader.GetParameter(QStringLiteral("MajorVersion")));
    const qint32 minor = LeadingNumber(reader.GetParameter(QStringLiteral("MinorVersion")));
    const qint32 bug = LeadingNumber(reader.GetParameter(QStringLiteral("BugVersion")));
    const QString serverText = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(bug);

    const QString running = RunningVersion();
    const QStringList fields = running.split(QLatin1Char('.'));
    const auto field = [&fields](int index) { return index < fields.size() ? LeadingNumber(fields.at(index)) : 0; };

    // Compared number by number: the joined form orders versions wrongly once a number
    // reaches 100.
    const bool newer = std::tuple(field(0), field(1), field(2)) < std::tuple(major, minor, bug);
    QPointer<VersionWindow> window;
    if (newer)
        window = new NewVersionWindow(serverText);
    else if (pReportSameVersion)
        window = new NoNewVersionWindow(running);
    if (!window)
        return;
    DialogSeam::Exec(window);
    // Closing deletes a window; one answered without closing is dropped here.
    if (window)
        window->deleteLater();
}
