#pragma once

#include <QStringList>

// Where Qt's own notices go, and the qWarning lines of the program's developers. Somebody at the
// screen, or a developer at a terminal, reads them on the standard error output. A run nobody
// watches keeps that output for the program's own lines, since cron mails whatever a job writes:
// there they go to the system log at debug priority, and critical and fatal ones to the standard
// error output as well. Until it is known which start this is, they are held. Which way they go
// the application decides in one place.
class QtMessages {
public:
    enum class Route { Held, StandardError, SystemLog };
    // Takes over Qt's messages, holding them; at its end what is still held goes to the standard
    // error output, and Qt's own handling comes back.
    QtMessages();
    ~QtMessages();
    QtMessages(const QtMessages &) = delete;
    QtMessages &operator=(const QtMessages &) = delete;

    // Sends what is held, and what comes from now on, the way given. Nothing happens while no
    // QtMessages lives.
    static void SetRoute(Route route);
    // The texts of the messages still held that came under one of the categories given
    // ("qt.qpa.xcb"), without what Qt's format adds: Qt's own words for the program's lines.
    static QStringList Held(const QStringList &categories);
};
