#pragma once

#include <QString>
#include <QStringList>

class QAbstractSocket;
class QObject;
class QSslSocket;

// The socket failure codes both mail server clients word their messages by, and the reading of
// Qt's socket errors into them.
class ServerSocketError {
public:
    enum ErrorCode : qint32 {
        kOpenDriverError = 100,
        kLostConnection = 102,
        kNameResolutionError = 103,
        kAddressInUseError = 105,
        kInvalidStateError = 106,
        kInvalidPortError = 107,
        kOutOfMemoryError = 108,
        kCertificateError = 109, // the server's certificate or name did not verify
        kUnsendableText = 110    // a line break or NUL in a name or password
    };

    // The socket's last error: kLostConnection for a link the server closed; codes above the
    // framework's range (1000 + Qt's code) keep Qt's other kinds apart. Only the IMAP client
    // reads a lack of resources as kOutOfMemoryError.
    static qint32 Code(const QAbstractSocket &socket, bool resourceIsOutOfMemory);
    // Gathers the certificate faults the socket's handshakes report into errors, for Detail, while
    // the receiver (the client holding errors) lives.
    static void KeepSslErrors(QSslSocket &socket, QObject &receiver, QStringList &errors);
    // The socket's own words for it; the certificate faults for a failed handshake.
    // A refused connection names the port it was refused on; an address not found is the
    // address as given.
    static QString Detail(const QAbstractSocket &socket, const QStringList &sslErrors, const QString &host, int port);
    // The server's own text without its closing full stop, for templates that add their own.
    static QString WithoutFinalStop(const QString &text);
    // The reason a message gives for a code: 0, the codes above and any other with its number.
    static QString Reason(qint32 code, const QString &detail);
};
