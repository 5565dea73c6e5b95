/*
 * Builds the notice that a newer version can be downloaded. The shared VersionWindow base gets the
 * title, size, heading, message, frames and the server's version text, and this class adds a
 * Download button to the left of the base's own button. The download address is the update
 * server's address with a path built from the announced version. The button opens that address and
 * then closes the notice.
 */
#include "windows/application/NewVersionWindow.h"

#include "platform/LayoutFont.h"
#include "ui/base/Menu.h"
#include "windows/application/WebVersionControl.h"

#include <QPushButton>

NewVersionWindow::NewVersionWindow(const QString &version)
    : VersionWindow(QStringLiteral("New Version Available"), QSize(418, 194),
                    QStringLiteral("New version available for download."),
                    QStringLiteral("Version * of + is now available for download.\r\rTo download the new version click "
                                   "the 'Download' button below. Once downloaded, please refer to the 'Read Me' "
                                   "documentation accompanying the package to determine what bug fixes and "
                                   "enhancements are included in the version.\r"),
                    QRect(57, 38, 333, 104), QRect(303, 154, 95, 20), version)
{
    // Placed at 196, which leaves a one-pixel gap before the base's button at 303 (196 + 95 = 291,
    // plus the 12 between them).
    auto *download = new QPushButton(QStringLiteral("Download"), this);
    download->setFont(LayoutFont(11));
    Place(download, QStringLiteral("Download_PB"), 196, 154, 95, 20, 0);
    // Both buttons carry the default flag in the layout; Return continues, the safe answer.
    connect(download, &QPushButton::clicked, this, &NewVersionWindow::Download_PB_Action);

    // The image of the version announced, not of one fixed release.
    pDownload = WebVersionControl::ServerAddress();
    // The version text is used unchanged: for "2.1", the path ends in "_Vers_2.1.dmg".
    pDownload.setPath(QStringLiteral("/downloads/Tillerby_Vers_") + version + QStringLiteral(".dmg"));
}

QPushButton *NewVersionWindow::Download_PB() const { return Control<QPushButton>(QStringLiteral("Download_PB")); }

void NewVersionWindow::Download_PB_Action()
{
    // Hands the address to the menu service, then closes the notice.
    Menu::ShowURL(pDownload);
    close();
}
