/*
 * Checks a BasicScript as a whole rather than per statement. It covers how uncaught runtime errors
 * are reported, when compiled code is kept or dropped, the order of compile errors, and how a
 * cancel flag, a killed thread or the user's cancel key stops an endless loop. It also checks that
 * a Lock keeps runs from two threads apart. RecordingScript collects prints, prompts, compile
 * errors and the runtime line, and RunBasic gives one script's outcome as a string.
 */
#include "../ThreadTestSupport.h"
#include "BasicTestSupport.h"
#include "platform/CancelException.h"

#include "platform/UserCancel.h"

#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// Counts the mouse presses that reach a window.
class ClickCounter : public QObject {
public:
    // Holds a reference to the caller's counter, so the counter must outlive the filter, which is
    // parented to the window it watches.
    ClickCounter(int &count, QObject *parent) : QObject(parent), pCount(count) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++pCount;
        // Returning false lets every event, presses included, reach the window as usual.
        return false;
    }

private:
    int &pCount;
};
}

// A runtime error names the exception's class and its line counted from 1.
TEST(BasicScriptTest, RuntimeErrorsReportClassAndLine)
{
    const struct {
        const char *source;
        const char *expected;
    } cases[] = {
        {"Dim a(2) As Integer\nPrint \"x\"\na(3) = 1", "x|runtime Out of Bounds@3"},
        {"Raise New NilObjectException", "runtime Nil Object@1"},
        {"Raise New TypeMismatchException", "runtime Type Mismatch@1"},
        {"Raise New RuntimeException", "runtime Unknown@1"},
        {"Sub Deep(n As Integer)\nDeep(n + 1)\nEnd Sub\nDeep 1", "runtime Stack Overflow@2"},
        {"Function F() As Integer\nDim a() As Integer\nReturn a(0)\nEnd Function\nDim i As Integer\ni = F()", "runtime Out of Bounds@3"},
        {"Dim a(1) As Integer\nTry\na(9) = 1\nCatch e As NilObjectException\nPrint \"no\"\nFinally\nPrint \"fin\"\nEnd Try", "fin|runtime Out of Bounds@3"},
        {"Dim a() As Integer\nRedim a(-2)", "runtime Out of Bounds@2"},
        {"Dim a() As Integer\nRedim a(100000000)", "runtime Out of Memory@2"},
        {"Try\nRaise New KeyNotFoundException\nCatch e\nPrint \"a\"\nRaise e\nEnd Try", "a|runtime Key not Found@5"},
    };
    // An uncaught error comes after whatever the script printed first. A Finally without a
    // matching Catch still prints 'fin', a re-raised exception reports the line of the second
    // Raise, and endless recursion reports the line of the recursive call.
    for (const auto &c : cases)
        EXPECT_EQ(RunBasic(QString::fromUtf8(c.source)).toStdString(), c.expected) << "script: " << c.source;
}

TEST(BasicScriptTest, CompiledCodeIsKeptUntilTheSourceIsSet)
{
    RecordingScript script;
    script.setSource(QStringLiteral("Print Input"));
    // setSource alone does not compile. The first run compiles, and the second reuses that code
    // while reading the new inputText.
    EXPECT_FALSE(script.isCompiled());
    script.inputText = QStringLiteral("one");
    EXPECT_TRUE(script.run());
    EXPECT_TRUE(script.isCompiled());
    script.inputText = QStringLiteral("two");
    EXPECT_TRUE(script.run());
    EXPECT_EQ(script.prints, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    // The undeclared x makes the whole source fail to compile, so not even its valid first line
    // prints.
    script.setSource(QStringLiteral("Print \"new\"\nx = 1"));
    EXPECT_FALSE(script.isCompiled());
    script.clear();
    EXPECT_FALSE(script.run());
    EXPECT_TRUE(script.prints.isEmpty());
    ASSERT_EQ(script.compileErrors.size(), 1u);
    // A failed compile keeps nothing: the next run compiles and reports again.
    script.clear();
    EXPECT_FALSE(script.run());
    EXPECT_EQ(script.compileErrors.size(), 1u);

    script.setSource(QStringLiteral("Print \"fixed\""));
    script.clear();
    EXPECT_TRUE(script.compile());
    EXPECT_TRUE(script.prints.isEmpty()); // compiling does not run
    EXPECT_TRUE(script.run());
    EXPECT_EQ(script.prints, QStringList{QStringLiteral("fixed")});
}

TEST(BasicScriptTest, ErrorsOfOneCompileComeInLineOrder)
{
    RecordingScript script;
    script.setSource(QStringLiteral("x = 1\nIf True Then\nPrint 1\ny = 2"));
    // Compilation carries on past each error, so all four faulty lines are reported, counted from
    // 0.
    EXPECT_FALSE(script.compile());
    ASSERT_EQ(script.compileErrors.size(), 4u);
    EXPECT_EQ(script.compileErrors[0], (BasicCompileError{11, 0}));
    EXPECT_EQ(script.compileErrors[1], (BasicCompileError{95, 1}));
    EXPECT_EQ(script.compileErrors[2], (BasicCompileError{9, 2}));
    EXPECT_EQ(script.compileErrors[3], (BasicCompileError{11, 3}));
}

TEST(BasicScriptTest, LongLoopsHonourTheCancelFlag)
{
    RecordingScript script;
    script.setSource(QStringLiteral("While True\nWend"));
    // The flag is set before the run, so the loop's first check throws, and the run clears the
    // flag again.
    gCancelled = true;
    EXPECT_THROW(script.run(), CancelException);
    EXPECT_FALSE(gCancelled);
    // A cancelled run is no runtime error of the script.
    EXPECT_EQ(script.runtimeLine, -1);

    // The Catch does not take the cancel, and R is only defined, never called, so the endless
    // While is what the cancel stops.
    script.setSource(QStringLiteral("Sub R()\nR\nEnd Sub\nTry\nWhile True\nWend\nCatch e\nPrint \"swallowed\"\nEnd Try"));
    gCancelled = true;
    EXPECT_THROW(script.run(), CancelException);
    EXPECT_TRUE(script.prints.isEmpty());
}

TEST(BasicScriptTest, AKilledFiberLeavesAnEndlessScript)
{
    RecordingScript script;
    script.setSource(QStringLiteral("Dim i As Integer\nWhile True\ni = i + 1\nWend"));
    bool started = false;
    bool cancelled = false;
    FunctionThread thread([&] {
        started = true;
        try {
            script.run();
        } catch (const CancelException &) {
            cancelled = true;
            throw;
        }
    });
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return started; }));
    // Lets the loop spin before Kill. The test expects Kill to surface as a CancelException from
    // run, which the handler records and rethrows.
    SpinFor(20);
    thread.Kill();
    EXPECT_TRUE(SpinUntil([&] { return cancelled; }));
}

TEST(BasicScriptTest, ASecondCallerWaitsForTheRunInProgress)
{
    RecordingScript script;
    script.setSource(QStringLiteral("For i As Integer = 1 To 300000\nNext\nPrint Input"));
    QStringList order;
    auto runner = [&](const QString &input) {
        return [&script, &order, input] {
            // Holding the Lock across setting inputText, running and reading the last print keeps
            // the threads' input and output apart. The long loop gives the second thread time to
            // block, and the expected order assumes the first thread takes the lock first.
            BasicScript::Lock lock(script);
            script.inputText = input;
            script.run();
            order << input + QLatin1Char('=') + script.prints.last();
        };
    };
    FunctionThread first(runner(QStringLiteral("a")));
    FunctionThread second(runner(QStringLiteral("b")));
    first.Run();
    second.Run();
    ASSERT_TRUE(SpinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("a=a"), QStringLiteral("b=b")}));
}

TEST(BasicScriptTest, AMillionStepStringLoopAppends)
{
    // Its speed is measured by bench/basic.
    RecordingScript script;
    // Builds the string by a million single-character appends and expects all of them in the final
    // length.
    script.setSource(QStringLiteral("Dim s As String\nFor i As Integer = 1 To 1000000\ns = s + \"x\"\nNext\nPrint Str(Len(s))"));
    EXPECT_TRUE(script.run());
    EXPECT_EQ(script.prints, QStringList{QStringLiteral("1000000")});
}

TEST(BasicScriptTest, TheUserCancelsAnEndlessScriptOnTheMainThread)
{
    QWidget window;
    window.show();
    UserCancel::Clear();
    int clicks = 0;
    // The events fire 100 ms into the endless run, so they arrive while the script holds the main
    // thread.
    QTimer::singleShot(100, &window, [&] {
        // A click waits while the script runs; the cancel key gets through.
        QTest::mouseClick(&window, Qt::LeftButton);
        QTest::keyClick(&window, Qt::Key_Period, Qt::ControlModifier);
    });
    window.installEventFilter(new ClickCounter(clicks, &window));
    RecordingScript script;
    script.setSource(QStringLiteral("Dim i As Integer\nWhile True\ni = i + 1\nWend"));
    EXPECT_THROW(script.run(), CancelException);
    // No press reached the window during the run, yet Ctrl+. got through and cancelled it.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(script.runtimeLine, -1);
    // The cancel left the click before its release; the user lets go of the keys later.
    QTest::keyRelease(&window, Qt::Key_Period, Qt::ControlModifier);
}
