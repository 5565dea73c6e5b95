#pragma once

#include "platform/Thread.h"

#include <QUrl>

// Asks the maker's web server for the newest version of the program and, when it is newer
// than the running one, announces it; asked for by the user, it also says when there is none.
// The check stores nothing and reports nothing to the error collector.
class WebVersionControl : public Thread {
    Q_OBJECT
public:
    explicit WebVersionControl(QObject *parent = nullptr);

    void Initialise(bool reportSameVersion);
    // The whole check; runs on the thread, or on the caller's stack when called directly.
    void EmailVersionControl();
    // The three numbers as one: each written with at least two digits, joined, read as decimal.
    static qint32 UTFormatVersion(qint32 first, qint32 second, qint32 third);

    // The maker's web server (https, the host given when the program was built); tests
    // point it at a local server.
    static QUrl ServerAddress();
    static void SetServerAddress(const QUrl &address);
    // The running version's text; tests set their own (empty restores the program's).
    static void SetRunningVersion(const QString &version);
    // How long the request may go without progress (30 s); tests shorten it.
    static void SetStallTimeout(int milliseconds);

protected:
    void Event_Run() override;

private:
    bool pReportSameVersion = false;
};
