#pragma once

#include <QString>

// Whether the network that leads to the host is up: a loopback host always is; without a
// backend that can tell (no network manager to ask) the network is taken to be there.
bool NetworkReaches(const QString &host);
