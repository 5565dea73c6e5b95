/*
 * Translates a Qt socket's error state into the clients' numeric codes, builds the detail text
 * shown beside a code, and words a reason for each code. Code and Detail both read socket.error(),
 * so they describe the same failure. KeepSslErrors fills the list that Detail joins for a failed
 * handshake, and Reason checks the detail for a typed port.
 */
#include "sources/server/ServerSocketError.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QSslSocket>

#include <algorithm>

qint32 ServerSocketError::Code(const QAbstractSocket &socket, bool resourceIsOutOfMemory)
{
    switch (socket.error()) {
    case QAbstractSocket::RemoteHostClosedError:
        return kLostConnection;
    case QAbstractSocket::HostNotFoundError:
        return kNameResolutionError;
    case QAbstractSocket::AddressInUseError:
        return kAddressInUseError;
    case QAbstractSocket::SocketResourceError:
        if (resourceIsOutOfMemory)
            return kOutOfMemoryError;
        // Without the flag, the break leaves the switch, so a resource error takes the 1000-based
        // code below.
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        return kCertificateError;
    default:
        break;
    }
    // Qt's error values are small, so these codes stay clear of 100 to 110: ConnectionRefusedError
    // (0) gives 1000.
    return 1000 + qint32(socket.error());
}

void ServerSocketError::KeepSslErrors(QSslSocket &socket, QObject &receiver, QStringList &errors)
{
    // Kept for the message only: Qt refuses the handshake itself, and nothing here overrides that.
    QObject::connect(&socket, &QSslSocket::sslErrors, &receiver, [&errors](const QList<QSslError> &sslErrors) {
        // Each emission appends and nothing here clears the list, so faults build up across the
        // socket's handshakes.
        for (const QSslError &error : sslErrors)
            errors.append(error.errorString());
    });
}

QString ServerSocketError::Detail(const QAbstractSocket &socket, const QStringList &sslErrors, const QString &host,
                                  int port)
{
    if (socket.error() == QAbstractSocket::SslHandshakeFailedError && !sslErrors.isEmpty())
        return sslErrors.join(QStringLiteral("; "));
    if (socket.error() == QAbstractSocket::ConnectionRefusedError)
        return QStringLiteral("%1 on port %2").arg(socket.errorString()).arg(port);
    if (socket.error() == QAbstractSocket::HostNotFoundError)
        return host;
    return socket.errorString();
}

QString ServerSocketError::WithoutFinalStop(const QString &text)
{
    // Example: " Server busy.. " becomes "Server busy".
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('.')))
        trimmed.chop(1);
    return trimmed;
}

namespace {

// A port typed after the address ("mail.example.com:993", "[2001:db8::1]:993"). An IPv6 address
// is never looked up, so it is not found only in brackets, which end with "]".
bool EndsInAPort(const QString &host)
{
    // Example: in "mail.example.com:993" the digits after the last colon give true; "2001:db8::1"
    // parses as IPv6 and gives false, and "host:" gives false.
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || colon + 1 == host.size() || QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol)
        return false;
    return std::all_of(host.cbegin() + colon + 1, host.cend(), [](QChar c) { return c.isDigit(); });
}

}

QString ServerSocketError::Reason(qint32 code, const QString &detail)
{
    switch (code) {
    case 0: return QStringLiteral("of an unknown error");
    case kOpenDriverError: return QStringLiteral("an error occured opening the connection 'driver' components");
    case kLostConnection: return QStringLiteral("the connection to the server has been lost");
    case kNameResolutionError:
        // The detail is the address as given, which is what Detail returns for a host not found.
        if (EndsInAPort(detail))
            return QStringLiteral("the specified server address is not known (the address must not include a port: "
                                  "the ports are set in Preferences \u203A Advanced)");
        return QStringLiteral("the specified server address is not known");
    case kAddressInUseError: return QStringLiteral("the specified connection is already in use");
    case kInvalidStateError: return QStringLiteral("the requested operation is not permitted at this time");
    case kInvalidPortError: return QStringLiteral("the specified port number is invalid");
    case kOutOfMemoryError: return QStringLiteral("the operation ran out of memory");
    case kCertificateError:
        return QStringLiteral("the server's certificate or name could not be verified (%1)").arg(detail);
    default:
        if (detail.isEmpty())
            return QStringLiteral("of error code %1").arg(code);
        return QStringLiteral("of error code %1 (%2)").arg(code).arg(detail);
    }
}
