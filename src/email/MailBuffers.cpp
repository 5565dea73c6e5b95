#include "email/MailBuffers.h"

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

// The smallest kept buffer with room for size, taken out of the list; else a new one.
template <typename Buffer>
Buffer Take(std::vector<Buffer> Kept::*list, qsizetype size)
{
    if (size >= MailBuffers::kSmallest && !tKeptGone) {
        std::vector<Buffer> &kept = tKept.*list;
        // The smallest that fits, so that a larger one stays for a larger text.
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->capacity() >= size && (best == kept.end() || it->capacity() < best->capacity()))
                best = it;
        }
        if (best != kept.end()) {
            Buffer buffer = std::move(*best);
            kept.erase(best);
            return buffer;
        }
    }
    Buffer buffer;
    buffer.reserve(size);
    return buffer;
}

template <typename Buffer>
void Keep(std::vector<Buffer> Kept::*list, Buffer &given)
{
    Buffer taken = std::move(given);
    given = Buffer();
    if (taken.capacity() < MailBuffers::kSmallest || !taken.isDetached() || tKeptGone)
        return;
    std::vector<Buffer> &kept = tKept.*list;
    taken.truncate(0);
    if (kept.size() == kKept) {
        // The smallest makes way, unless the one given back is smaller still.
        auto smallest = std::min_element(kept.begin(), kept.end(),
                                         [](const Buffer &a, const Buffer &b) { return a.capacity() < b.capacity(); });
        if (smallest->capacity() >= taken.capacity())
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

QByteArray &MailBuffers::PartScratch()
{
    return MailBuffersDetail::tKept.partScratch;
}
