#include "platform/ODBCConnectionText.h"

#include <gtest/gtest.h>

namespace {

TEST(ODBCConnectionTextTest, ThePasswordIsTakenOutAndPutBackWhereItStood)
{
    struct Case {
        const char *text;
        const char *without;
        const char *secret;
    };
    const Case cases[] = {
        {"DSN=office;UID=anne;PWD=s3cret", "DSN=office;UID=anne;PWD=", "s3cret"},
        {"DSN=office;pwd=a=b;Port=5", "DSN=office;pwd=;Port=5", "a=b"},
        {"DRIVER=x;Password = {se;c}}ret};SSL=1", "DRIVER=x;Password =;SSL=1", " {se;c}}ret}"},
        {"DSN=office;PWD=;UID=anne", "DSN=office;PWD=;UID=anne", ""},
        {"DSN=office;UID=anne", "DSN=office;UID=anne", ""},
        // A name that merely ends in PWD is not the password.
        {"DSN=office;OLDPWD=x", "DSN=office;OLDPWD=x", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString secret = QStringLiteral("stale");
        const QString without = ODBCConnectionText::WithoutPassword(QString::fromUtf8(c.text), &secret);
        EXPECT_EQ(without.toStdString(), std::string(c.without));
        EXPECT_EQ(secret.toStdString(), std::string(c.secret));
        if (*c.secret) {
            EXPECT_TRUE(ODBCConnectionText::HasEmptyPassword(without));
            EXPECT_EQ(ODBCConnectionText::WithPassword(without, secret).toStdString(), std::string(c.text));
        }
    }
    EXPECT_FALSE(ODBCConnectionText::HasEmptyPassword(QStringLiteral("DSN=office")));
    EXPECT_EQ(ODBCConnectionText::SecretKey(QStringLiteral("DSN=office;PWD=")), QStringLiteral("ODBC DSN=office;PWD="));
}

// No password to put in takes the empty entry out: an empty one would override a password the
// data source's own settings hold.
TEST(ODBCConnectionTextTest, WithoutAPasswordTheEmptyEntryIsTakenOut)
{
    const QPair<QString, QString> cases[] = {
        {"DSN=office;PWD=", "DSN=office"},
        {"DSN=office;PWD=;UID=anne", "DSN=office;UID=anne"},
        {"PWD=;DSN=office", "DSN=office"},
        {"DRIVER={a;b};Password =", "DRIVER={a;b}"},
        {"DSN=office;PWD=kept", "DSN=office;PWD=kept"},
        {"DSN=office", "DSN=office"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ODBCConnectionText::WithPassword(c.first, QString()), c.second) << c.first.toStdString();
}

TEST(ODBCConnectionTextTest, APasswordIsBracedOnlyWhereItWouldOtherwiseEndOrChange)
{
    const QPair<QString, QString> cases[] = {
        {"plain", "plain"}, {"se;cret", "{se;cret}"}, {"a}b", "{a}}b}"}, {"{x", "{{x}"}, {" lead", "{ lead}"}};
    for (const auto &c : cases)
        EXPECT_EQ(ODBCConnectionText::Braced(c.first), c.second);
}

} // namespace
