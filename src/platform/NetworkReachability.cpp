/*
 * Answers whether a host might be reachable, using Qt's network information backend, and says yes
 * whenever it cannot tell.
 */
#include "platform/NetworkReachability.h"

#include <QHostAddress>
#include <QNetworkInformation>

bool NetworkReaches(const QString &host)
{
    if (QHostAddress(host).isLoopback() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // The backend is loaded once, on the first call for a host that is not loopback, and a failed
    // load is never tried again.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!loaded || !QNetworkInformation::instance())
        return true;
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
}
