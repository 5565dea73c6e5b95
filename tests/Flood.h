#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

// A hostile peer's endless reply: writes the same bytes to a connection again and again, as fast
// as the other side takes them, until the total is out or the other side has closed. What it
// holds back never exceeds a small window, so its own memory stays flat.
class Flood : public QObject {
public:
    Flood(QTcpSocket *socket, const QByteArray &unit, qint64 total) : pSocket(socket), pTotal(total)
    {
        while (pChunk.size() < 64 * 1024)
            pChunk += unit;
        connect(socket, &QIODevice::bytesWritten, this, [this](qint64 written) {
            pSent += written;
            Fill();
        });
        // TLS takes the plain bytes at once; its own buffer is the one the other side empties.
        if (auto *tls = qobject_cast<QSslSocket *>(socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, this, [this] { Fill(); });
        Fill();
    }

    // Bytes the socket has taken on (over TLS, at most the window more than went out).
    qint64 Sent() const { return pSent; }

private:
    qint64 Waiting() const
    {
        const auto *tls = qobject_cast<const QSslSocket *>(pSocket.data());
        return pSocket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    }

    void Fill()
    {
        while (pSocket && pSocket->state() == QAbstractSocket::ConnectedState && pQueued < pTotal
               && Waiting() < 4 * pChunk.size()) {
            const QByteArray piece = pChunk.left(qMin<qint64>(pChunk.size(), pTotal - pQueued));
            pSocket->write(piece);
            pQueued += piece.size();
        }
    }

    QPointer<QTcpSocket> pSocket;
    QByteArray pChunk;
    qint64 pTotal = 0;
    qint64 pQueued = 0;
    qint64 pSent = 0;
};

// How far the process's peak resident memory rose above its resident size at the start while
// the work ran, in bytes; -1 where the peak cannot be reset (not Linux).
inline qint64 PeakMemoryGrowth(const std::function<void()> &work)
{
    const auto field = [](const char *name) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
        return qint64(-1);
    };
    // "5" sets the peak back to the present resident size.
    const int refs = ::open("/proc/self/clear_refs", O_WRONLY);
    const bool reset = refs >= 0 && ::write(refs, "5", 1) == 1;
    if (refs >= 0)
        ::close(refs);
    const qint64 before = field("VmRSS:");
    work();
    const qint64 peak = field("VmHWM:");
    return reset && before >= 0 && peak >= 0 ? qMax<qint64>(0, peak - before) : -1;
}

// What a hostile peer floods: far more than any client should take in before it gives up.
constexpr qint64 kFloodTotal = qint64(64) * 1024 * 1024;

// Runs the client's work against a flood of kFloodTotal and checks that the client cut it short:
// it stopped reading before half of it had gone out, and its memory rose by a bounded part.
inline void ExpectFloodCutShort(const std::function<qint64()> &sent, const std::function<void()> &work)
{
    const qint64 growth = PeakMemoryGrowth(work);
    EXPECT_LT(sent(), kFloodTotal / 2) << "the client must stop reading";
    EXPECT_GE(growth, 0) << "the peak memory cannot be measured here";
    EXPECT_LT(growth, 40 * 1024 * 1024);
}
