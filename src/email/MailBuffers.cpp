#include "email/MailBuffers.h"

#include <algorithm>
#include <vector>

namespace {

// A few buffers at most: as many texts as one message holds (body, plain, HTML, rich).
constexpr std::size_t kKept = 4;

// Per thread: a message is read on one thread at a time.
thread_local std::vector<QString> tKeptTexts;
thread_local std::vector<QByteArray> tKeptBytes;
thread_local QByteArray tPartScratch;

}

namespace MailBuffersDetail {

// The smallest kept buffer with room for size, taken out of the list; else a new one.
template <typename Buffer>
Buffer Take(std::vector<Buffer> &kept, qsizetype size)
{
    if (size >= MailBuffers::kSmallest) {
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
void Keep(std::vector<Buffer> &kept, Buffer &given)
{
    Buffer taken = std::move(given);
    given = Buffer();
    if (taken.capacity() < MailBuffers::kSmallest || !taken.isDetached())
        return;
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
    return MailBuffersDetail::Take(tKeptTexts, size);
}

void MailBuffers::GiveBack(QString &text)
{
    MailBuffersDetail::Keep(tKeptTexts, text);
}

QByteArray MailBuffers::Bytes(qsizetype size)
{
    return MailBuffersDetail::Take(tKeptBytes, size);
}

void MailBuffers::GiveBack(QByteArray &bytes)
{
    MailBuffersDetail::Keep(tKeptBytes, bytes);
}

QByteArray &MailBuffers::PartScratch()
{
    return tPartScratch;
}
