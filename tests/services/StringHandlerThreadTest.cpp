/*
 * Checks that one StringHandler shared by three cooperative threads of equal priority keeps each
 * call's result apart while a long call yields. A ticker counts its turns until both workers
 * finish. The extractor pulls 20000 paths from CR-ended lines and records how many ticks passed
 * during its single call. The decoder decodes a 2000-word encoded heading five times. The main
 * thread waits for both, bounded by the SpinUntil limit.
 */
#include "platform/ThreadTestSupport.h"
#include "services/StringHandler.h"

#include <gtest/gtest.h>

namespace {

// One handler serves every cooperative thread: long calls give way to the others, and a call
// that resumes finds its own search where it left it.
TEST(StringHandlerThreadTest, LongCallsGiveWayAndKeepTheirOwnSearch)
{
    StringHandler handler;
    QString lines;
    QStringList paths;
    for (int i = 0; i < 20000; ++i) {
        paths << QStringLiteral("/f%1").arg(i);
        lines += QStringLiteral("Attachment converted: /f%1\r").arg(i);
    }
    // ExtractData should return the text between each start match and the next CR, joined by tabs:
    // "/f0\t/f1\t…".
    const QString expectedLines = paths.join(QLatin1Char('\t'));
    QString heading;
    QString expectedHeading;
    for (int i = 0; i < 2000; ++i) {
        // Each encoded word, such as "=?UTF-8?Q?0=C3=A9?=", decodes to "0é", and the spaces
        // between encoded words drop out of the expected text.
        heading += QStringLiteral("=?UTF-8?Q?%1=C3=A9?= ").arg(i);
        expectedHeading += QStringLiteral("%1é").arg(i);
    }

    int ticks = 0;
    int ticksDuringExtract = -1;
    bool extractDone = false;
    bool decodeDone = false;
    QString extracted;
    QString decoded;
    FunctionThread ticker([&] {
        while (!(extractDone && decodeDone)) {
            ++ticks;
            Thread::Yield();
        }
    });
    FunctionThread extractor([&] {
        const int before = ticks;
        extracted = handler.ExtractData(lines, QStringLiteral("^Attachment converted:"), QStringLiteral("\\r"), true);
        ticksDuringExtract = ticks - before;
        extractDone = true;
    });
    FunctionThread decoder([&] {
        for (int round = 0; round < 5; ++round)
            decoded = handler.DecodeHeading(heading);
        decodeDone = true;
    });
    for (FunctionThread *thread : {&ticker, &extractor, &decoder}) {
        thread->SetPriority(1);
        thread->Run();
    }
    ASSERT_TRUE(SpinUntil([&] { return extractDone && decodeDone; }, 60000));
    EXPECT_EQ(extracted, expectedLines);
    EXPECT_EQ(decoded, expectedHeading);
    // A positive count shows the ticker ran while ExtractData had not yet returned, so the call
    // gave way.
    EXPECT_GT(ticksDuringExtract, 0);
}

} // namespace
