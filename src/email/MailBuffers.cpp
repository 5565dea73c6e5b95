#include "email/MailBuffers.h"

#include "platform/MemoryAdvice.h"

#include <algorithm>
#include <vector>

namespace MailBuffersDetail {

// A few buffers at most: as many texts as one message holds (body, plain, HTML, rich).
constexpr std::size_t kKept = 4;

// Per thread: a message is read on one thread at a time.
struct Kept {
    std::vector<QString> texts;
    std::vector<QByteArray> bytes;
    QByteArray partScratch;
    ~Kept();
};

// Set once the thread's buffers are gone: a message destroyed after them (at exit) keeps its own.
thread_local bool tKeptGone = false;
thread_local Kept tKept;

Kept::~Kept()
{
    tKeptGone = true;
}

// A new large buffer asks for huge pages (where the system gives them on request) before it is
// first written: each page of it is touched once on its way in, and in a virtual machine each of
// those faults is costly; a 2 MB page takes the place of 512.
template <typename Buffer>
void AdviseHugePages(const Buffer &buffer)
{
    MemoryAdvice::HugePages(buffer.constData(), std::size_t(buffer.capacity()) * sizeof(*buffer.constData()));
}

// A new buffer with room for size, on huge pages where they are given.
template <typename Buffer>
Buffer Fresh(qsizetype size)
{
    Buffer buffer;
    buffer.reserve(size);
    AdviseHugePages(buffer);
    return buffer;
}

// Room after where the buffer's data begins: a buffer cut from the front (a message's bytes
// without their header block) keeps the space before its data, which its data cannot grow into.
template <typename Buffer>
qsizetype Room(const Buffer &buffer)
{
    // Qt 6.4 has no const data_ptr(); reading it neither detaches nor changes the buffer.
    return buffer.capacity() - const_cast<Buffer &>(buffer).data_ptr().freeSpaceAtBegin();
}

// The smallest kept buffer with room for size, taken out of the list; else a new one.
template <typename Buffer>
Buffer Take(std::vector<Buffer> Kept::*list, qsizetype size)
{
    if (size >= MailBuffers::kSmallest && !tKeptGone) {
        std::vector<Buffer> &kept = tKept.*list;
        // The smallest that fits, so that a larger one stays for a larger text.
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (Room(*it) >= size && (best == kept.end() || Room(*it) < Room(*best)))
                best = it;
        }
        if (best != kept.end()) {
            Buffer buffer = std::move(*best);
            kept.erase(best);
            return buffer;
        }
        // None is large enough: a larger message than any before. Kept meanwhile, the smaller
        // ones would add to its peak; the new one takes their place once it is given back.
        kept.clear();
    }
    return Fresh<Buffer>(size);
}

template <typename Buffer>
void Keep(std::vector<Buffer> Kept::*list, Buffer &given)
{
    Buffer taken = std::move(given);
    given = Buffer();
    if (Room(taken) < MailBuffers::kSmallest || !taken.isDetached() || tKeptGone)
        return;
    std::vector<Buffer> &kept = tKept.*list;
    taken.truncate(0);
    if (kept.size() == kKept) {
        // The smallest makes way, unless the one given back is smaller still.
        auto smallest = std::min_element(kept.begin(), kept.end(),
                                         [](const Buffer &a, const Buffer &b) { return Room(a) < Room(b); });
        if (Room(*smallest) >= Room(taken))
            return;
        kept.erase(smallest);
    }
    kept.push_back(std::move(taken));
}

}

QString MailBuffers::Text(qsizetype size)
{
    return MailBuffersDetail::Take(&MailBuffersDetail::Kept::texts, size);
}

void MailBuffers::GiveBack(QString &text)
{
    MailBuffersDetail::Keep(&MailBuffersDetail::Kept::texts, text);
}

QByteArray MailBuffers::Bytes(qsizetype size)
{
    return MailBuffersDetail::Take(&MailBuffersDetail::Kept::bytes, size);
}

void MailBuffers::GiveBack(QByteArray &bytes)
{
    MailBuffersDetail::Keep(&MailBuffersDetail::Kept::bytes, bytes);
}

QByteArray &MailBuffers::PartScratch(qsizetype size)
{
    QByteArray &scratch = MailBuffersDetail::tKept.partScratch;
    if (scratch.capacity() < size) {
        // The smaller one goes first: never both at once.
        scratch = QByteArray();
        scratch = MailBuffersDetail::Fresh<QByteArray>(size);
    }
    return scratch;
}
