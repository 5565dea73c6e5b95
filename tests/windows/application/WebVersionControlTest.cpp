/*
 * Tests the version check end to end against a local HTTPS server. Each check fetches the version
 * document, compares it with the running version, and then shows a new-version window, a
 * no-new-version window or nothing through the dialog seam. VersionServer serves whatever body,
 * status or endless flood the test sets, and it keeps the request it got. The fixture trusts the
 * server's CA through the process-wide default TLS configuration and points the check at the
 * server. It answers each window by recording its texts and pressing OK. Check clears that record,
 * runs one check and returns what was shown, so every case sets the server first.
 */
#include "Flood.h"
#include "TestSupport.h"
#include "platform/DialogSeam.h"
#include "ui/base/Menu.h"
#include "windows/application/DefXmlReader.h"
#include "windows/application/NewVersionWindow.h"
#include "windows/application/NoNewVersionWindow.h"
#include "windows/application/WebVersionControl.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Gives an empty string when the variable is unset; the server constructor and SetUp both read
// emptiness as the test CA being absent.
QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

// A one-page HTTPS server on loopback with the test CA's certificate; a negative status
// accepts the request and never answers. With a flood total, it answers 200 with the flood
// headers and then a body that goes on until the total or until the client closes.
class VersionServer {
public:
    // The private key is read from key.pem in the same folder as the CA certificate the
    // environment names. With no path or an unreadable key it returns early, so listening stays
    // false and SetUp fails on it.
    VersionServer()
    {
        const QString certPath = Env("TILLERBY_TEST_CA");
        QFile keyFile(QFileInfo(certPath).absolutePath() + QStringLiteral("/key.pem"));
        if (certPath.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(QSslCertificate::fromPath(certPath));
        // The key is read as RSA; a key of another kind would not load here.
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        server.setSslConfiguration(config);
        // Each accepted socket gets its own readyRead handler, because a request may arrive in
        // several pieces and Answer waits for the whole header block.
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        });
        // Listens on any free loopback port; Address reads the port back.
        listening = server.listen(QHostAddress::LocalHost);
    }

    bool listening = false;
    int status = 200;
    QByteArray body;
    // Grows across every readyRead of every connection and is never cleared here, so each case
    // clears it before its check.
    QByteArray lastRequest;
    // Written after the fixed headers and before the line end that closes them. It may therefore
    // also open the body, as the chunked case does with its chunk-size line.
    QByteArray floodHeaders;
    qint64 floodTotal = 0;
    // Created only when a flood answer starts, so a test can tell that the request arrived and ask
    // how much was sent.
    std::unique_ptr<Flood> flood;
    QSslServer server;

    // Gives port 0 when the server is not listening, since serverPort then reports 0.
    QUrl Address() const
    {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(QStringLiteral("localhost"));
        url.setPort(server.serverPort());
        return url;
    }

private:
    void Answer(QTcpSocket *socket)
    {
        lastRequest += socket->readAll();
        // Answers only once the blank line ending the request headers has arrived. A negative
        // status keeps the connection open with no reply, so only the check's stall timeout ends
        // it.
        if (!lastRequest.contains("\r\n\r\n") || status < 0)
            return;
        if (floodTotal > 0) {
            // The appended line end closes the header block. In the chunked case it closes the
            // chunk-size line instead, so the flood becomes the body of one chunk of kFloodTotal
            // bytes.
            socket->write("HTTP/1.1 200 X\r\nContent-Type: text/xml\r\n" + floodHeaders + "\r\n");
            flood = std::make_unique<Flood>(socket, "<VersionControl>", floodTotal);
            return;
        }
        // Content-Length is the body's full size, so even an oversized body is announced and sent
        // in full, and the close that follows ends the exchange.
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml\r\nContent-Length: "
                           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(reply);
        socket->disconnectFromHost();
    }
};

// The numbers go in as text, so padded forms such as 02 reach the check exactly as written.
QByteArray Document(const char *name, const char *major, const char *minor, const char *bug)
{
    return QByteArray("<?xml version=\"1.0\"?>\n<VersionControl><ApplicationName>") + name
           + "</ApplicationName><MajorVersion>" + major + "</MajorVersion><MinorVersion>" + minor
           + "</MinorVersion><BugVersion>" + bug + "</BugVersion></VersionControl>\n";
}

struct Shown {
    // Set to "new" for a NewVersionWindow and to "none" for any other VersionWindow.
    QString kind; // "new" or "none"
    QString header;
    QString message;
    QString title;
};

class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Env("TILLERBY_TEST_CA").isEmpty()) << "the test servers' env file is not loaded";
        ASSERT_TRUE(server.listening);
        // Keeps the untouched default so TearDown and the untrusted-server test can put it back.
        plain = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = plain;
        trusting.addCaCertificates(QSslCertificate::fromPath(Env("TILLERBY_TEST_CA")));
        // The check's own connections take the default configuration, so adding the test CA here
        // is what lets them accept the server.
        QSslConfiguration::setDefaultConfiguration(trusting);
        WebVersionControl::SetServerAddress(server.Address());
        // Only a silent server's check ends by the stall; every other check ends by what happens.
        WebVersionControl::SetStallTimeout(TestSupport::kFarTimeoutMs);
        // Records the window's texts before pressing OK and returning 0, so the check goes on as
        // if a user had closed the window.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            Shown seen;
            auto *window = qobject_cast<VersionWindow *>(dialog);
            seen.kind = qobject_cast<NewVersionWindow *>(dialog) ? QStringLiteral("new") : QStringLiteral("none");
            seen.header = window->Header_ST()->text();
            seen.message = window->Message_ST()->text();
            seen.title = window->windowTitle();
            shown = seen;
            window->OK_PB()->click();
            return 0;
        });
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        QSslConfiguration::setDefaultConfiguration(plain);
        // Clears the running version and server address so other tests do not inherit this
        // fixture's values.
        WebVersionControl::SetRunningVersion(QString());
        WebVersionControl::SetServerAddress(QUrl());
    }

    // Reads shown right after EmailVersionControl returns, so the check has to have finished by
    // then, either shown a window or ended quietly.
    std::optional<Shown> Check(const QString &running, bool fromMenu)
    {
        shown.reset();
        WebVersionControl::SetRunningVersion(running);
        WebVersionControl check;
        check.Initialise(fromMenu);
        check.EmailVersionControl();
        return shown;
    }

    VersionServer server;
    QSslConfiguration plain;
    std::optional<Shown> shown;
};

TEST_F(VersionCheckTest, AnswersOfTheServer)
{
    struct Case {
        const char *what;
        QByteArray body;
        int status;
        const char *running;
        bool fromMenu;
        const char *expectedKind; // nullptr: nothing shown
        const char *expectedVersion;
    };
    // expectedVersion is the version the window names: the server's for a new version, the running
    // one otherwise. For example, 02.01.00 against a running 2.0.9 is newer and is named 2.1.0.
    const Case cases[] = {
        {"newer bug version", Document("Tillerby", "2", "1", "1"), 200, "2.1.0", false, "new", "2.1.1"},
        {"equal, asked from the menu", Document("Tillerby", "2", "1", "0"), 200, "2.1.0", true, "none", "2.1.0"},
        {"equal at launch", Document("Tillerby", "2", "1", "0"), 200, "2.1.0", false, nullptr, nullptr},
        {"older is like equal", Document("Tillerby", "2", "0", "9"), 200, "2.1.0", true, "none", "2.1.0"},
        {"two-field running version", Document("Tillerby", "2", "1", "0"), 200, "2.1", true, "none", "2.1"},
        {"zero-padded numbers", Document("Tillerby", "02", "01", "00"), 200, "2.0.9", false, "new", "2.1.0"},
        {"1.10 is newer than 1.9", Document("Tillerby", "1", "10", "0"), 200, "1.9.0", false, "new", "1.10.0"},
        {"numbers of 100 and more compare as numbers", Document("Tillerby", "1", "100", "0"), 200, "2.0.0", true, "none", "2.0.0"},
        {"name in capitals", Document("TILLERBY", "3", "0", "0"), 200, "2.1.0", false, "new", "3.0.0"},
        {"another application", Document("Other", "9", "0", "0"), 200, "2.1.0", true, nullptr, nullptr},
        {"missing numbers count as 0", "<V><ApplicationName>Tillerby</ApplicationName></V>", 200, "0.0.1", true, "none", "0.0.1"},
        {"white space only", " \r\n\t ", 200, "2.1.0", true, nullptr, nullptr},
        {"larger than any version document", Document("Tillerby", "9", "0", "0") + QByteArray(70 * 1024, ' '), 200, "2.1.0",
         true, nullptr, nullptr},
        {"not well-formed", "<html><body>Service unavailable", 200, "2.1.0", true, nullptr, nullptr},
        {"status other than 200", Document("Tillerby", "9", "0", "0"), 404, "2.1.0", true, nullptr, nullptr},
        {"silent server", Document("Tillerby", "9", "0", "0"), -1, "2.1.0", true, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.body = c.body;
        server.status = c.status;
        server.lastRequest.clear();
        // Only the silent server needs a short stall: 2000 ms ends its check, while every other
        // case ends by its answer.
        WebVersionControl::SetStallTimeout(c.status < 0 ? 2000 : TestSupport::kFarTimeoutMs);
        const std::optional<Shown> seen = Check(QString::fromLatin1(c.running), c.fromMenu);
        // Every case, shown or not, must have sent the request, so a case that shows nothing
        // cannot pass by never asking.
        EXPECT_TRUE(server.lastRequest.startsWith("GET /tillerbyversioncontrol.xml HTTP/1.1\r\n")) << server.lastRequest.constData();
        if (!c.expectedKind) {
            EXPECT_FALSE(seen.has_value());
            continue;
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->kind, QLatin1String(c.expectedKind));
        const QString version = QString::fromLatin1(c.expectedVersion);
        if (seen->kind == QLatin1String("new")) {
            EXPECT_EQ(seen->title, QStringLiteral("New Version Available"));
            EXPECT_EQ(seen->header, QStringLiteral("New version available for download."));
            EXPECT_TRUE(seen->message.startsWith(QStringLiteral("Version ") + version + QStringLiteral(" of Tillerby is now available for download.\n\n")))
                << seen->message.toStdString();
        } else {
            EXPECT_EQ(seen->title, QStringLiteral("No New Version Available"));
            EXPECT_TRUE(seen->message.startsWith(QStringLiteral("This version of Tillerby (") + version + QStringLiteral(") is the most current")))
                << seen->message.toStdString();
        }
    }
}

// An answer that does not end, announced or not, ends the check quietly as soon as it is larger
// than any version document: the check stops reading instead of holding all of it.
TEST_F(VersionCheckTest, EndlessAnswerIsNoAnswer)
{
    struct Case {
        const char *what;
        QByteArray headers;
    };
    // The hex size of the whole flood opens the single chunk, so the chunk itself announces the
    // full total.
    const Case cases[] = {
        {"announced length of 100 GB", "Content-Length: 100000000000\r\n"},
        {"no length, until the close", "Connection: close\r\n"},
        {"chunked", "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(kFloodTotal, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.floodHeaders = c.headers;
        server.floodTotal = kFloodTotal;
        server.lastRequest.clear();
        std::optional<Shown> seen;
        // With no flood yet, the getter reports the full total, the same count a flood that ran to
        // its end would give.
        ExpectFloodCutShort([&] { return server.flood ? server.flood->Sent() : kFloodTotal; },
                            [&] { seen = Check(QStringLiteral("2.1.0"), true); });
        EXPECT_FALSE(seen.has_value());
        EXPECT_TRUE(server.flood) << "the check never asked";
        // Drops the finished flood so the next case's check starts with none.
        server.flood.reset();
    }
}

TEST_F(VersionCheckTest, UntrustedServerIsNoAnswer)
{
    // Without the test CA the certificate cannot be verified, so even a far newer version must
    // show nothing.
    QSslConfiguration::setDefaultConfiguration(plain);
    server.body = Document("Tillerby", "9", "0", "0");
    EXPECT_FALSE(Check(QStringLiteral("2.1.0"), true).has_value());
}

TEST(VersionWindowTest, DownloadOpensTheAnnouncedImageThenCloses)
{
    // The download address is built from this server address and the announced version.
    WebVersionControl::SetServerAddress(QUrl(QStringLiteral("https://downloads.example")));
    QList<QUrl> opened;
    // Collects every URL the window asks to open instead of opening it.
    Menu::SetShowURLHook([&opened](const QUrl &url) { opened << url; });
    QPointer<NewVersionWindow> window = new NewVersionWindow(QStringLiteral("2.2.0"));
    window->show();
    window->Download_PB()->click();
    Menu::SetShowURLHook(nullptr);
    WebVersionControl::SetServerAddress(QUrl());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), QStringLiteral("https://downloads.example/downloads/Tillerby_Vers_2.2.0.dmg"));
    // Either a deleted window or a hidden one counts as closed.
    EXPECT_TRUE(TestSupport::WaitFor([&window] { return window.isNull() || !window->isVisible(); }));
}

TEST(DefXmlReaderTest, RecordsLeafTexts)
{
    DefXmlReader reader;
    ASSERT_NO_THROW(reader.Parse(QStringLiteral(
        "<Root><MajorVersion>1<Inner>x</Inner></MajorVersion><minorversion>4</minorversion>"
        "<BugVersion>1</BugVersion><BugVersion></BugVersion><BugVersion>7</BugVersion>"
        "<Name> a &amp; b </Name></Root>")));
    // MajorVersion holds a child element, so only the child Inner records a text.
    EXPECT_EQ(reader.GetParameter(QStringLiteral("MajorVersion")), QString()); // not a leaf
    EXPECT_EQ(reader.GetParameter(QStringLiteral("Inner")), QStringLiteral("x"));
    // Names match without regard to case: the lowercase tag answers the mixed-case name.
    EXPECT_EQ(reader.GetParameter(QStringLiteral("MinorVersion")), QStringLiteral("4"));
    // Of three BugVersion elements the last, 7, is the one kept.
    EXPECT_EQ(reader.GetParameter(QStringLiteral("BugVersion")), QStringLiteral("7"));
    // Entities are decoded and the surrounding spaces kept.
    EXPECT_EQ(reader.GetParameter(QStringLiteral("Name")), QStringLiteral(" a & b "));
    EXPECT_EQ(reader.GetParameter(QStringLiteral("Missing")), QString());
    // The unbalanced tags make Parse throw rather than return a partial record.
    EXPECT_THROW(reader.Parse(QStringLiteral("<a><b></a>")), XmlReaderException);
}

TEST(DefXmlReaderTest, FormatVersionJoinsTwoDigitNumbers)
{
    // The expected values match joining the numbers as text, each padded to at least two digits:
    // 2, 01, 00 gives 20100. A number of 100 or more keeps its three digits, so 1, 100, 00 gives
    // 110000. The version comparison itself treats 1.100.0 as older than 2.0.0, which this joined
    // form (110000 against 20000) would not.
    EXPECT_EQ(WebVersionControl::UTFormatVersion(2, 1, 0), 20100);
    EXPECT_EQ(WebVersionControl::UTFormatVersion(1, 10, 3), 11003);
    EXPECT_EQ(WebVersionControl::UTFormatVersion(1, 100, 0), 110000);
}

}
