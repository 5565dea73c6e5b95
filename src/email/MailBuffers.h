#pragma once

#include <QByteArray>
#include <QString>

// Large buffers handed on from one message to the next. A message of megabytes decodes into
// buffers of megabytes; fresh ones would be mapped by the allocator for each message and
// unmapped after it, and every page of them faulted in again.
namespace MailBuffers {

// Below this many characters (or bytes) the allocator's own free lists serve as well.
constexpr qsizetype kSmallest = 64 * 1024;

// An empty text with room for at least size characters: a buffer a finished message gave back
// where one is large enough, else a new one.
QString Text(qsizetype size);

// Takes the text's buffer back when nothing else shares it (a caller holding a copy of a
// message's body keeps it); leaves the text empty either way.
void GiveBack(QString &text);

// The same for a message's own bytes: a source may read a message into it, and the message
// gives it back when it is done.
QByteArray Bytes(qsizetype size);
void GiveBack(QByteArray &bytes);

// A byte buffer with room for size bytes for the decoded form of one part, used and done with
// before anything else runs (no yield between): kept for the next part and the next message.
QByteArray &PartScratch(qsizetype size);

}
