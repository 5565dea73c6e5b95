#pragma once

#include "Flood.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

// A mail server on loopback that plays one transcript (POP3 or IMAP alike): "S: " lines are
// sent with CR LF, "P: " text is sent without a line end, "C: " lines are what the client must
// send next (exactly, CR LF included), "W: ms" pauses (so the next piece comes as a delivery of
// its own), "H:" holds the rest until the test calls Release, "X:" closes the connection; a
// transcript that simply ends leaves the link open and silent. Lines starting with "#" are
// comments. AppendFlood ends it with an endless reply.
// With tls the server speaks TLS from the first byte, with the test CA's certificate (its key
// beside it): "X:" then closes the TLS session cleanly (close_notify) before the connection.
class ScriptedServer : public QObject {
public:
    // A transcript under tests/fixtures/sources/server.
    static QByteArray Fixture(const QString &name)
    {
        return TestSupport::ReadFixture(QStringLiteral("sources/server/") + name);
    }

    // The "S: " lines of a POP3 data block, its "." line included, that hands out the CR LF text;
    // with a size, a last line of filler makes the text as long as a LIST entry gives it, so the
    // client takes it as whole. No line of the text may start with ".".
    static QByteArray POP3Data(QByteArray text, qsizetype size = -1)
    {
        if (size >= 0)
            text += QByteArray(std::max<qsizetype>(size - text.size() - 2, 0), 'x') + "\r\n";
        QByteArray lines;
        for (const QByteArray &line : text.chopped(2).split('\n'))
            lines += "S: " + (line.endsWith('\r') ? line.chopped(1) : line) + "\n";
        return lines + "S: .\n";
    }

    explicit ScriptedServer(const QByteArray &transcript, bool tls = false)
    {
        for (QByteArray line : transcript.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            pSteps.append({line.at(0), line.mid(3)});
        }
        const auto accept = [this] {
            pClient = pServer->nextPendingConnection();
            if (!pClient)
                return;
            ++Connections;
            QObject::connect(pClient, &QIODevice::readyRead, this, [this] { Read(); });
            Play();
        };
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            const QString certificate = qEnvironmentVariable("TILLERBY_TEST_CA");
            QFile key(QFileInfo(certificate).absolutePath() + QStringLiteral("/key.pem"));
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            if (!certificate.isEmpty() && key.open(QIODevice::ReadOnly)) {
                configuration.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
                configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
            }
            server->setSslConfiguration(configuration);
            // Handed out once the handshake is done.
            QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, accept);
            pServer = std::move(server);
        } else {
            pServer = std::make_unique<QTcpServer>();
            QObject::connect(pServer.get(), &QTcpServer::newConnection, this, accept);
        }
        pServer->listen(QHostAddress::LocalHost);
    }

    // Adds a step after the transcript's, for text a transcript line cannot hold (line ends).
    void Append(char kind, const QByteArray &text) { pSteps.append({kind, text}); }
    // Ends the transcript with the unit sent again and again, up to the total, while the client
    // keeps the link open.
    void AppendFlood(const QByteArray &unit, qint64 total)
    {
        pSteps.append({'F', unit});
        pFloodTotal = total;
    }
    // How much of the flood went out before the client closed.
    qint64 Flooded() const { return pFlood ? pFlood->Sent() : 0; }

    quint16 Port() const { return pServer->serverPort(); }
    // At an "H:" step, with all before it sent: nothing more goes out until Release.
    bool Held() const { return pClient && pNext < pSteps.size() && pSteps.at(pNext).Kind == 'H'; }
    void Release()
    {
        if (!Held())
            return;
        ++pNext;
        Play();
    }
    // Every step played, whatever the client sent.
    bool Played() const { return pNext == pSteps.size(); }
    // Every step played and every client line as expected.
    bool Finished() const { return Played() && Mismatches.isEmpty(); }
    QString Report() const { return Mismatches.join(QLatin1Char('\n')); }
    // Every step up to the client's next line (or the end) played: what the server does before
    // the client speaks again, a close included, is done.
    bool AwaitsClient() const { return !pPaused && (Played() || pSteps.at(pNext).Kind == 'C'); }
    // The last client's link closed, from either end, and all it sent before read.
    bool LinkClosed() const { return pClient.isNull() ? Connections > 0 : pClient->state() == QAbstractSocket::UnconnectedState; }

    // Everything the client wrote, byte for byte, and the same cut into lines.
    QByteArray Received;
    QStringList ClientLines;
    QStringList Mismatches;
    int Connections = 0;

private:
    struct Step {
        char Kind;
        QByteArray Text;
    };

    void Play()
    {
        while (pNext < pSteps.size() && !pPaused && pClient) {
            const Step &step = pSteps.at(pNext);
            if (step.Kind == 'C')
                return;
            if (step.Kind == 'H') {
                pClient->flush();
                return;
            }
            ++pNext;
            if (step.Kind == 'S') {
                pClient->write(step.Text + "\r\n");
            } else if (step.Kind == 'P') {
                pClient->write(step.Text);
            } else if (step.Kind == 'W') {
                pClient->flush();
                pPaused = true;
                QTimer::singleShot(step.Text.toInt(), this, [this] {
                    pPaused = false;
                    Play();
                });
            } else if (step.Kind == 'F') {
                pFlood = std::make_unique<Flood>(pClient, step.Text, pFloodTotal);
                return;
            } else if (step.Kind == 'X') {
                pClient->flush();
                pClient->disconnectFromHost();
                return;
            }
        }
    }

    void Read()
    {
        if (!pClient || !pClient->isOpen())
            return;
        const QByteArray bytes = pClient->readAll();
        Received.append(bytes);
        pInput.append(bytes);
        qsizetype end;
        while ((end = pInput.indexOf("\r\n")) >= 0) {
            const QByteArray line = pInput.left(end);
            pInput.remove(0, end + 2);
            ClientLines.append(QString::fromUtf8(line));
            if (pNext < pSteps.size() && pSteps.at(pNext).Kind == 'C' && !pPaused) {
                if (pSteps.at(pNext).Text != line)
                    Mismatches.append(QStringLiteral("expected \"%1\", got \"%2\"")
                                          .arg(QString::fromUtf8(pSteps.at(pNext).Text), QString::fromUtf8(line)));
                ++pNext;
                Play();
            } else {
                Mismatches.append(QStringLiteral("unexpected \"%1\"").arg(QString::fromUtf8(line)));
            }
        }
    }

    std::unique_ptr<QTcpServer> pServer;
    QPointer<QTcpSocket> pClient;
    QList<Step> pSteps;
    qsizetype pNext = 0;
    bool pPaused = false;
    QByteArray pInput;
    qint64 pFloodTotal = 0;
    std::unique_ptr<Flood> pFlood;
};
