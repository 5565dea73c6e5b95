/*
 * Plays a scripted POP3 dialogue over loopback and records what the client sent. The constructor
 * reads fixture lines into steps, and each new connection starts Play. Play sends server lines,
 * handles pauses and closes the link. It stops at a client step or a pause. Read splits incoming
 * bytes into CR LF lines and records each one. It checks each line against the pending client
 * step, then resumes Play. The shared step index and pause flag keep sending and checking in
 * order.
 */
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A POP3 server on loopback that plays one transcript from the fixtures: "S: " lines are sent
// (CR LF added), "C: " lines are what the client must send next, "W: ms" pauses, "X:" closes
// the connection. What the client really sent is kept for the test to compare.
class POP3ScriptedServer : public QObject {
public:
    explicit POP3ScriptedServer(const QString &fixture)
    {
        const QList<QByteArray> lines = TestSupport::ReadFixture(QStringLiteral("sources/server/") + fixture).split('\n');
        for (QByteArray line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // The kind is the first character, and the text starts after its three-character
            // prefix: "S: +OK" gives 'S' and "+OK", and "X:" gives empty text.
            pSteps.append({line.at(0), line.mid(3)});
        }
        pServer.listen(QHostAddress::LocalHost);
        QObject::connect(&pServer, &QTcpServer::newConnection, this, [this] {
            // A later connection replaces pClient, and Play continues from wherever pNext stopped.
            pClient = pServer.nextPendingConnection();
            ++Connections;
            QObject::connect(pClient, &QIODevice::readyRead, this, [this] { Read(); });
            Play();
        });
    }

    quint16 Port() const { return pServer.serverPort(); }
    // Every step played and every client line as expected.
    bool Finished() const { return pNext == pSteps.size() && Mismatches.isEmpty(); }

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
        // A 'C' step is left unconsumed so Read can match it; a 'W' step pauses until its timer
        // resumes play.
        while (pNext < pSteps.size() && !pPaused) {
            const Step &step = pSteps.at(pNext);
            if (step.Kind == 'C')
                return;
            ++pNext;
            if (step.Kind == 'S') {
                pClient->write(step.Text + "\r\n");
            } else if (step.Kind == 'W') {
                pPaused = true;
                QTimer::singleShot(step.Text.toInt(), this, [this] {
                    pPaused = false;
                    Play();
                });
            } else if (step.Kind == 'X') {
                // Returning here leaves any later steps for the next connection.
                pClient->disconnectFromHost();
                return;
            }
        }
    }

    void Read()
    {
        // The QPointer becomes null once the socket is deleted, so a late signal does nothing.
        if (!pClient || !pClient->isOpen())
            return;
        pInput.append(pClient->readAll());
        qsizetype end;
        // Bytes after the last CR LF wait for more input: "USER anna\r\nPA" records "USER anna"
        // and keeps "PA".
        while ((end = pInput.indexOf("\r\n")) >= 0) {
            const QByteArray line = pInput.left(end);
            pInput.remove(0, end + 2);
            ClientLines.append(QString::fromUtf8(line));
            if (pNext < pSteps.size() && pSteps.at(pNext).Kind == 'C' && !pPaused) {
                if (pSteps.at(pNext).Text != line)
                    Mismatches.append(QStringLiteral("expected \"%1\", got \"%2\"")
                                          .arg(QString::fromUtf8(pSteps.at(pNext).Text), QString::fromUtf8(line)));
                // The index advances even on a mismatch, so the rest of the script still plays.
                ++pNext;
                Play();
            } else {
                Mismatches.append(QStringLiteral("unexpected \"%1\"").arg(QString::fromUtf8(line)));
            }
        }
    }

    QTcpServer pServer;
    QPointer<QTcpSocket> pClient;
    QList<Step> pSteps;
    qsizetype pNext = 0;
    bool pPaused = false;
    QByteArray pInput;
};
