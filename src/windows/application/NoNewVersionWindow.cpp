/*
 * Builds the notice that the running version is the newest one. All of its work is the title,
 * size, heading, message, the text and button frames, and the version text that it hands to the
 * shared VersionWindow base.
 */
#include "windows/application/NoNewVersionWindow.h"

NoNewVersionWindow::NoNewVersionWindow(const QString &version)
    : VersionWindow(QStringLiteral("No New Version Available"), QSize(410, 186),
                    QStringLiteral("No new version is available."),
                    QStringLiteral("This version of + (*) is the most current available, consequently, no new version "
                                   "is available for download.\r\rTo automatically check for upgrades each time the "
                                   "application is activated, enable the appropriate preference in the first panel of "
                                   "application preferences window.\r"),
                    QRect(57, 38, 333, 96), QRect(295, 146, 95, 20), version)
{
}
