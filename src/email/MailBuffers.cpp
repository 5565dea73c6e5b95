#include "email/MailBuffers.h"

#include <algorithm>
#include <vector>

namespace {

// A few buffers at most: as many texts as one message holds (body, plain, HTML, rich).
constexpr std::size_t kKept = 4;

// Per thread: a message is read on one thread at a time.
thread_local std::vector<QString> tKeptTexts;
thread_local QByteArray tPartScratch;

}

QString MailBuffers::Text(qsizetype size)
{
    if (size >= kSmallest) {
        // The smallest that fits, so that a larger one stays for a larger text.
        auto best = tKeptTexts.end();
        for (auto it = tKeptTexts.begin(); it != tKeptTexts.end(); ++it) {
            if (it->capacity() >= size && (best == tKeptTexts.end() || it->capacity() < best->capacity()))
                best = it;
        }
        if (best != tKeptTexts.end()) {
            QString text = std::move(*best);
            tKeptTexts.erase(best);
            return text;
        }
    }
    QString text;
    text.reserve(size);
    return text;
}

void MailBuffers::GiveBack(QString &text)
{
    QString taken = std::move(text);
    text = QString();
    if (taken.capacity() < kSmallest || !taken.isDetached())
        return;
    taken.truncate(0);
    if (tKeptTexts.size() == kKept) {
        // The smallest makes way, unless the one given back is smaller still.
        auto smallest = std::min_element(tKeptTexts.begin(), tKeptTexts.end(),
                                         [](const QString &a, const QString &b) { return a.capacity() < b.capacity(); });
        if (smallest->capacity() >= taken.capacity())
            return;
        tKeptTexts.erase(smallest);
    }
    tKeptTexts.push_back(std::move(taken));
}

QByteArray &MailBuffers::PartScratch()
{
    return tPartScratch;
}
