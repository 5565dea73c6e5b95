#pragma once

#include "windows/application/VersionWindow.h"

#include <QUrl>

// Announces a newer version on the maker's server and offers its download.
class NewVersionWindow : public VersionWindow {
    Q_OBJECT
public:
    // version: the server's version text.
    explicit NewVersionWindow(const QString &version);

    QPushButton *Download_PB() const;
    void Download_PB_Action();

    // The disk image of the announced version on the maker's server.
    QUrl DownloadAddress() const { return pDownload; }

private:
    QUrl pDownload;
};
