/*
 * Reports why this start ends without doing anything. The message names the product, the documents
 * folder already served and the holder's refusal. It always goes to the system log, and it is
 * shown in a modal warning box only when a window system is available.
 */
#include "app/LaterStart.h"

#include "BuildInfo.h"
#include "platform/DialogSeam.h"
#include "platform/SystemLog.h"
#include "platform/WindowSystem.h"

#include <QMessageBox>

void LaterStart::SayRefused(const QString &documents, const QString &refusal)
{
    const QString product = QString::fromLatin1(BuildInfo::kProductName);
    const QString text = QStringLiteral("%1 is already running with the documents folder '%2' and cannot serve this start: %3; "
                                        "this copy ends without doing anything.")
                             .arg(product, documents, refusal);
    SystemLog::Say(text);
    if (!WindowSystem::IsAvailable())
        return;
    QMessageBox told(QMessageBox::Warning, product, text, QMessageBox::Ok);
    DialogSeam::Exec(&told);
}
