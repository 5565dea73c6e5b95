#include "notification/NotificationEmailSender.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "notification/EmailSMTPServerController.h"
#include "notification/NotificationEmail.h"
#include "notification/NotificationEmailFolder.h"
#include "platform/CancelException.h"
#include "services/StringHandler.h"
#include "services/Preferences.h"
#include "ui/base/ActionStatusControl.h"

#include <QApplication>
#include <QDir>

NotificationEmailSender::FolderRows::FolderRows(NotificationEmailFolder &store, const QString &folder) : pStore(store)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (store.CheckIfAEmailFile(dir.filePath(name)))
            pFiles << dir.filePath(name);
    }
    pEmails.resize(pFiles.size());
}

std::shared_ptr<NotificationEmail> NotificationEmailSender::FolderRows::GetNotificationEmail(int row)
{
    if (!pEmails[row])
        pEmails[row] = NotificationEmail::FromFile(pFiles.at(row));
    return pEmails.at(row);
}

void NotificationEmailSender::FolderRows::MoveToSentFolder(int row)
{
    pStore.MoveQueuedToSentEmailFile(pFiles.at(row));
    pFiles.removeAt(row);
    pEmails.removeAt(row);
}

NotificationEmailSender::NotificationEmailSender(ActionStatusControl *progress, QWidget *window)
    : pProgress(progress), pWindow(window)
{
}

NotificationEmailSender::~NotificationEmailSender()
{
    if (pCursorSet)
        QApplication::restoreOverrideCursor();
}

void NotificationEmailSender::SetController(std::unique_ptr<EmailSMTPServerController> controller)
{
    pController = std::move(controller);
}

void NotificationEmailSender::Send(Rows &rows, int first, int last)
{
    // A run that ends during a send from the window gives way: its files stay queued for the
    // next send, and the session under way is not disturbed.
    if (pEmailBeingSent)
        return;
    gError->Clear();
    if (gPreferences)
        gPreferences->ValidateSMTPParameters();
    if (gError->GetErrorCount() >= 0) {
        gError->Display(pWindow);
        return;
    }
    // A folder of other items lists no e-mail: there is no row to take the HELO domain from.
    if (first < 0 || last < first || last >= rows.GetCount())
        return;
    try {
        UTDispatchMode(true);
        if (!pController)
            pController = std::make_unique<EmailSMTPServerController>(pProgress);
        UTSendRows(rows, first, last);
        if (UTEndSend())
            gError->Display(pWindow);
    } catch (const EmailControllerException &exception) {
        UTEndSend(&exception);
        gError->Display(pWindow);
    } catch (const NoInternetException &exception) {
        UTEndSend();
        gError->Display(exception, pWindow);
    } catch (const CancelException &) {
        if (UTEndSend())
            gError->Display(pWindow);
        if (pProgress)
            pProgress->ShowActionStatus(QStringLiteral("<RED>Cancelled by user"), 10);
    } catch (const FileIOException &exception) {
        // A listed file that went before its turn.
        UTEndSend();
        gError->Display(QStringLiteral("Unable to read notification email;+ is unable to read the notification email "
                                       "'*' because *."),
                        2, Errors::Arguments({exception.GetFileName(), exception.GetReason()}), pWindow);
    } catch (const RuntimeException &exception) {
        // A failed e-mail that cannot be saved with its marks ends the send like a lost server.
        UTEndSend();
        gError->Display(exception, pWindow);
    } catch (...) {
        UTEndSend();
        throw;
    }
}

void NotificationEmailSender::UTSendRows(Rows &rows, int first, int last)
{
    try {
        pController->ConnectServer(EmailSMTPServerController::HeloDomain(rows.GetNotificationEmail(first)->FromAddress));
    } catch (const EmailControllerException &exception) {
        // Not one of them goes: each keeps why.
        UTMarkNotReached(rows, first, last, exception.GetMessageText());
        throw;
    }
    // From the bottom: a sent row leaves the list, and the rows still to send keep their places.
    for (int row = last; row >= first; --row) {
        UTSendRow(rows, first, row);
        gDelay(0);
    }
}

void NotificationEmailSender::UTSendRow(Rows &rows, int first, int row)
{
    const std::shared_ptr<NotificationEmail> email = rows.GetNotificationEmail(row);
    if (pProgress)
        pProgress->ShowProgress(QStringLiteral("Sending email to ") + gStringHandler->DecodeHeading(email->ToRecipients.value(0))
                                + QStringLiteral("..."));
    if (!email->Validate()) {
        UTMark(rows, row, *email, kFormatLabel,
               [&] { email->AddErrorHeader(QStringLiteral("EmailFormatError"), gError->GetErrorList()); });
        return;
    }
    try {
        pController->SendEmail(*email);
    } catch (const EmailControllerException &exception) {
        UTMark(rows, row, *email, kTransmissionLabel, [&] {
            email->AddErrorHeader(QStringLiteral("EmailTransmissionError"), exception.GetMessageText());
        });
        const QString reason = exception.GetReason().isEmpty() ? EmailSMTPServerController::InterpretSMTPError(0)
                                                               : exception.GetReason();
        // The message names the letter: nothing is highlighted in a run nobody watches, nor
        // necessarily the failed row when all rows are sent.
        const QString failure = gError->BuildMessage(
            QStringLiteral("SMTP Server failed to send email;+ has failed to send the notification email to '*' with "
                           "the subject '*' via the SMTP server '*' because *; it stays queued for the next send."),
            2, UTLetterArguments(*email, exception.GetServerHost(), reason));
        // A link that went (or a server that stopped answering, or closed the session with a
        // 421) ends the send here: the rows still to come would each wait for a server that is
        // not there. They stay queued, marked with why, for the next send, and a report names
        // each of them as it does a refused one.
        if (!pController->IsConnected()) {
            const QList<std::shared_ptr<NotificationEmail>> left = UTMarkNotReached(
                rows, first, row - 1,
                QStringLiteral("Not sent: the session with the SMTP server '%1' ended while an earlier email was "
                               "being sent, because %2; this email stays queued for the next send")
                    .arg(exception.GetServerHost(), reason));
            for (const std::shared_ptr<NotificationEmail> &letter : left)
                pLettersNotReached << gError->BuildMessage(
                    QStringLiteral("SMTP Server failed to send email;+ has not sent the notification email to '*' with "
                                   "the subject '*': the session with the SMTP server '*' ended while an earlier email "
                                   "was being sent, because *; it stays queued for the next send."),
                    2, UTLetterArguments(*letter, exception.GetServerHost(), reason));
            EmailControllerException ended = exception;
            ended.SetErrorMessage(failure);
            throw ended;
        }
        // Nobody sees the list's labels in a run nobody watches: its report names the letter.
        pLetterFailures << failure;
        return;
    }
    if (RowSent)
        RowSent(row);
    try {
        rows.MoveToSentFolder(row);
    } catch (const RuntimeException &exception) {
        // Sent but not moved, whether the store or the file system refused: marked, so that it
        // is not taken for unsent mail, and the next row goes on.
        if (!dynamic_cast<const NotificationEmailException *>(&exception)
            && !dynamic_cast<const FileIOException *>(&exception))
            throw;
        UTMark(rows, row, *email, kMailboxLabel, [&] {
            email->AddErrorHeader(QStringLiteral("EmailMailboxError"),
                                  QStringLiteral("Unable to move the sent notification email from the 'Queued' "
                                                 "email folder to the 'Sent' email folder"));
        });
    }
}

QList<std::shared_ptr<NotificationEmail>> NotificationEmailSender::UTMarkNotReached(Rows &rows, int first, int last,
                                                                                   const QString &text)
{
    QList<std::shared_ptr<NotificationEmail>> left;
    for (int row = last; row >= first; --row) {
        try {
            const std::shared_ptr<NotificationEmail> email = rows.GetNotificationEmail(row);
            left << email;
            UTMark(rows, row, *email, kTransmissionLabel,
                   [&] { email->AddErrorHeader(QStringLiteral("EmailTransmissionError"), text); });
        } catch (const RuntimeException &) {
            // A file gone or not writable keeps no mark; the failure that ended the send is the
            // one shown.
        }
    }
    return left;
}

QString NotificationEmailSender::UTLetterArguments(const NotificationEmail &email, const QString &host, const QString &reason)
{
    return Errors::Arguments({gStringHandler->DecodeHeading(email.ToRecipients.value(0)),
                              gStringHandler->DecodeHeading(email.Subject), host, reason});
}

void NotificationEmailSender::UTMark(Rows &rows, int row, NotificationEmail &email, const QString &label,
                                     const std::function<void()> &addHeaders)
{
    rows.AddError(row, label);
    addHeaders();
    email.Save();
}

bool NotificationEmailSender::UTEndSend(const RuntimeException *ended)
{
    if (pController)
        pController->DisconnectServer();
    if (pEmailBeingSent)
        UTDispatchMode(false);
    // In the order the letters came: those failed before the failure that ended the send, that
    // failure, those left behind it. The list's labels show them to a user at the window.
    QStringList messages;
    if (Errors::IsUnattended())
        messages << pLetterFailures;
    if (ended)
        messages << ended->Message;
    if (Errors::IsUnattended())
        messages << pLettersNotReached;
    for (const QString &message : std::as_const(messages))
        gError->Append(message);
    pLetterFailures.clear();
    pLettersNotReached.clear();
    return !messages.isEmpty();
}

void NotificationEmailSender::UTDispatchMode(bool on)
{
    const bool withCursor = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    if (on) {
        if (withCursor && !pCursorSet) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            pCursorSet = true;
        }
        if (DispatchModeChanged)
            DispatchModeChanged(true);
        if (pProgress)
            pProgress->ShowProgress(QStringLiteral("Initiating SMTP session..."));
    } else {
        if (pProgress)
            pProgress->Reset(false);
        if (DispatchModeChanged)
            DispatchModeChanged(false);
        if (pCursorSet) {
            QApplication::restoreOverrideCursor();
            pCursorSet = false;
        }
    }
    pEmailBeingSent = on;
    if (!on) {
        // Leaving always completes: a cancel pressed now has nothing left to stop.
        try {
            gDelay(100);
        } catch (const CancelException &) {
        }
        return;
    }
    gDelay(100);
}
