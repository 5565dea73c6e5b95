/*
 * Tests gHandleException's naming of a caught exception, and the message text, server fields and
 * base class of ApplicationException and EmailControllerException.
 */
#include <functional>
#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"

#include <gtest/gtest.h>

TEST(GlobalsTest, HandleExceptionNamesTheFirstMatchingKind)
{
    // ApplicationException is not among the named kinds and gets Unknown.
    const struct {
        std::function<void()> raise;
        const char *name;
    } cases[] = {
        {[] { throw NilObjectException(); }, "Nil Object"},
        {[] { throw OutOfBoundsException(); }, "Out of Bounds"},
        {[] { throw TypeMismatchException(); }, "Type Mismatch"},
        {[] { throw IllegalCastException(); }, "Illegal Cast"},
        {[] { throw KeyNotFoundException(); }, "Key not Found"},
        {[] { throw OutOfMemoryException(); }, "Out of Memory"},
        {[] { throw StackOverflowException(); }, "Stack Overflow"},
        {[] { throw UnsupportedFormatException(); }, "Unsupported Format"},
        {[] { throw RegExSearchPatternException(); }, "Regular Expression"},
        {[] { throw ApplicationException(0, QStringLiteral("2;T;B")); }, "Unknown"},
    };
    for (const auto &c : cases) {
        try {
            c.raise();
            // Reached only if a case fails to throw; FAIL then ends the test.
            FAIL() << "nothing raised";
        } catch (const std::exception &error) {
            // Every kind is caught as std::exception, so each one derives from it.
            EXPECT_EQ(gHandleException(error).toStdString(), c.name);
        }
    }
}

TEST(GlobalsTest, ExceptionFieldsAndClassTree)
{
    // The message text is everything after the second semicolon, later semicolons included; text
    // not in that form gives an empty message.
    EXPECT_EQ(ApplicationException(0, QStringLiteral("2;Title;Body")).GetMessageText(), QStringLiteral("Body"));
    EXPECT_EQ(ApplicationException(0, QStringLiteral("2;Title;Body; and its end")).GetMessageText(),
              QStringLiteral("Body; and its end"));
    EXPECT_EQ(ApplicationException(0, QStringLiteral("a plain sentence")).GetMessageText(), QString());
    // Built without a server action or host, the exception reports action 0 and an empty host.
    const EmailControllerException two(5, QStringLiteral("m"));
    EXPECT_EQ(two.GetServerAction(), 0);
    EXPECT_TRUE(two.GetServerHost().isEmpty());
    bool caught = false;
    try {
        throw EmailControllerException(1, QStringLiteral("m"), 3, QStringLiteral("host"));
    } catch (const ControllerException &) {
        caught = true;
    }
    EXPECT_TRUE(caught);
}
