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
        // A piece without a value does not hide the password behind it.
        {"DSN=office;stray;PWD=s3cret", "DSN=office;stray;PWD=", "s3cret"},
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

// Every reader of a connection text reads its entries so: whole names in any letter case, a braced
// value's ";" and "=" its own.
TEST(ODBCConnectionTextTest, AnEntryIsReadByItsWholeNameAndItsBracedValueIsItsOwn)
{
    struct Case {
        const char *text;
        const char *name;
        const char *value; // nullptr: no such entry
    };
    const Case cases[] = {
        {"DSN=office;UID=anne", "DSN", "office"},
        {"dsn = office ;PWD=", "DSN", "office"},
        {"OLDDSN=archive;DSN=office", "DSN", "office"},
        {"DRIVER={x;DSN=other};DSN=office", "DSN", "office"},
        {"DRIVER={My; Driver};DSN=office", "DRIVER", "My; Driver"},
        {"DRIVER= {a}}b} ;DSN=office", "DRIVER", "a}b"},
        {"DSN=office;stray;Timeout=5", "TIMEOUT", "5"},
        {"DSN=office;PWD=", "PWD", ""},
        {"DSN=office", "UID", nullptr},
        {"", "DSN", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QString> value = ODBCConnectionText::Value(QString::fromUtf8(c.text), QString::fromUtf8(c.name));
        EXPECT_EQ(value.has_value(), c.value != nullptr);
        if (value && c.value) {
            EXPECT_EQ(value->toStdString(), std::string(c.value));
        }
    }
    EXPECT_EQ(ODBCConnectionText::DataSourceName(QStringLiteral("DRIVER={x;DSN=other};DSN=office")), QStringLiteral("office"));
    EXPECT_EQ(ODBCConnectionText::DataSourceName(QStringLiteral("DRIVER=x;Database=y")), QString());
}

// Only the chooser's own text of a data source whose password is in the store names one.
TEST(ODBCConnectionTextTest, TheChoosersTextOfADataSourceIsToldFromOtherTexts)
{
    EXPECT_EQ(ODBCConnectionText::OfDataSource(QStringLiteral("Shop"), true), QStringLiteral("DSN=Shop;PWD="));
    EXPECT_EQ(ODBCConnectionText::OfDataSource(QStringLiteral("Shop"), false), QStringLiteral("DSN=Shop"));
    const QPair<QString, QString> cases[] = {
        {"DSN=Shop;PWD=", "Shop"},       {"DSN=Shop Floor;PWD=", "Shop Floor"},
        {"DSN=Shop;PWD=x", ""},          {"DSN=Shop;UID=ann;PWD=", ""},
        {"DSN=Shop", ""},                {"DRIVER=x;DSN=Shop;PWD=", ""},
        {"DSN={Sh;op};PWD=", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ODBCConnectionText::DataSourceWithStoredPassword(c.first), c.second) << c.first.toStdString();
}

TEST(ODBCConnectionTextTest, APasswordIsBracedOnlyWhereItWouldOtherwiseEndOrChange)
{
    const QPair<QString, QString> cases[] = {
        {"plain", "plain"}, {"se;cret", "{se;cret}"}, {"a}b", "{a}}b}"}, {"{x", "{{x}"}, {" lead", "{ lead}"}};
    for (const auto &c : cases)
        EXPECT_EQ(ODBCConnectionText::Braced(c.first), c.second);
}

} // namespace
