#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Address lists as RFC 5322 (3.4) writes them: a comma, colon, semicolon or angle bracket inside
// a quoted string or a comment is text, a comma inside an angle address belongs to it, and a
// group ("Team: a@x.org, b@y.org;") lists its members. Every place that splits a list of
// addresses goes through here.
namespace AddressList {

// The positions of the characters of `marks` that stand outside quoted strings and comments;
// a comma inside an angle address is not counted either.
QList<qsizetype> Separators(const QString &text, const QString &marks);

// The text cut at each comma that separates two of its addresses (a group's members count);
// joined again with "," the pieces give the text back.
QStringList Pieces(const QString &text);

// The mailboxes of the list, each trimmed, in order: those standing alone and the members of
// each group, whose name (a phrase on one line) goes. A blank text gives none; an empty entry between commas outside a
// group is kept for the caller to judge, an empty group gives nothing.
QStringList Mailboxes(const QString &text);

// Where the angle address of one mailbox starts (its "<"), or -1.
qsizetype AngleStart(const QString &mailbox);

// The address of one mailbox: what its angle brackets hold, else the whole mailbox; without
// its comments, trimmed.
QString Address(const QString &mailbox);

// A display name that would not read back as one phrase (it holds a separator, bracket, quote or
// at sign) in quotes, its quotes and backslashes escaped; other names as they are.
QString QuotedName(const QString &name);

} // namespace AddressList
