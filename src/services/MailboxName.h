#pragma once

#include <QString>

// Mailbox names are the server's own and compare exactly; only INBOX names the same mailbox in
// any case (RFC 3501 5.1). A name that differs in case alone names another mailbox, or none.
inline bool SameMailboxName(const QString &a, const QString &b)
{
    static const QString kInbox = QStringLiteral("INBOX");
    const bool inboxA = a.compare(kInbox, Qt::CaseInsensitive) == 0;
    const bool inboxB = b.compare(kInbox, Qt::CaseInsensitive) == 0;
    return inboxA || inboxB ? inboxA && inboxB : a == b;
}
