#pragma once

#include <QtGlobal>

// How much of a mail server's reply the clients hold. A server, or anyone on a plain connection,
// must not make the program reserve memory for bytes that have not come, nor hold without end
// what does come: a reply past these limits is read as a broken link.
namespace ReplyLimits {

// One message, or one part of it, as a server hands it over (an IMAP literal, a POP3 data
// block); far above what mail servers accept.
constexpr qsizetype kMessage = qsizetype(512) * 1024 * 1024;
// One line of the protocol outside a message's data (a status line, an IMAP line between
// literals).
constexpr qsizetype kLine = qsizetype(8) * 1024 * 1024;
// Room reserved ahead of what has come, for one read.
constexpr qsizetype kReadAhead = qsizetype(16) * 1024 * 1024;

}
