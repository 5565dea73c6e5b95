/*
 * Shared fixtures for the database tests: a message stub whose variable lookups come from a map, a
 * GoogleTest base that swaps the application's global service pointers for objects the fixture
 * owns, and a helper that captures an exception's message. SetUp saves each global before
 * replacing it and TearDown puts back the same set, so every test works on its own errors,
 * strings, preferences, files, notifier and folder. PrintTo lets GoogleTest show QString values as
 * quoted text in failure output.
 */
#pragma once

#include "TestSupport.h"
#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "definitions/DefnParams.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/UpdateNotifier.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup when it prints a QString in a failed
// expectation; without it the value would be shown as a byte dump.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// A message whose variables have the values the test gives; a name in Failing fails as a
// variable's BASIC script would.
class ValuesEmail : public Email {
public:
    // Subject and body are fixed and minimal; only the variable lookups differ between tests.
    explicit ValuesEmail(QMap<QString, QString> values = {})
        : Email(nullptr, 1, QByteArrayLiteral("Subject: test\r\n\r\nbody\r\n")), Values(std::move(values))
    {
    }

    // The name is recorded before anything else, so Asked lists every lookup in order, failing
    // ones included; a name in neither Values nor Failing yields an empty QString from
    // QMap::value.
    QString ExtractVariableValue(DefnParams &, const QString &name) override
    {
        Asked.append(name);
        if (Failing.contains(name))
            throw ScriptExecutionException(0, QStringLiteral("2;Script failed;The script of * failed."));
        return Values.value(name);
    }

    QMap<QString, QString> Values;
    QStringList Failing;
    QStringList Asked;
};

// The singletons the back ends use, each the test's own.
class DatabaseTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before any assignment, so TearDown can put back whatever the process held, null
        // pointers included.
        pSaved = {gError, gStringHandler, gPreferences, gFileHandler, gNotifyListener, gAppFolder};
        gError = &pErrors;
        gStringHandler = &pStrings;
        // Rebuilt for every test, so preferences a test sets, such as SQL templates, do not carry
        // into the next one.
        pPreferences = std::make_unique<Preferences>();
        gPreferences = pPreferences.get();
        gFileHandler = &pFiles;
        gNotifyListener = &pNotifier;
        gAppFolder = &pAppFolder;
    }
    void TearDown() override
    {
        pErrors.Clear();
        gError = pSaved.error;
        gStringHandler = pSaved.strings;
        gPreferences = pSaved.preferences;
        gFileHandler = pSaved.files;
        gNotifyListener = pSaved.notifier;
        gAppFolder = pSaved.appFolder;
    }

    // A group of text values.
    static std::shared_ptr<DefnParams> Group(const QList<std::pair<QString, QString>> &entries)
    {
        auto group = std::make_shared<DefnParams>(QStringLiteral("Group"));
        for (const auto &[key, value] : entries)
            group->SetAttribute(key, value);
        return group;
    }

    Errors pErrors;
    StringHandler pStrings;
    std::unique_ptr<Preferences> pPreferences;
    FileHandler pFiles;
    UpdateNotifier pNotifier;
    ApplicationFolder pAppFolder;

private:
    // Value-initialised to nulls, so a TearDown that runs after an incomplete SetUp restores nulls
    // rather than garbage.
    struct {
        Errors *error;
        StringHandler *strings;
        Preferences *preferences;
        FileHandler *files;
        UpdateNotifier *notifier;
        ApplicationFolder *appFolder;
    } pSaved{};
};

// The message of a thrown exception, or "(nothing thrown)".
template <typename Exception, typename Body>
QString ThrownMessage(Body body)
{
    // Exceptions of any other type pass through; a body that returns normally yields the fixed
    // text, which tests compare like any other message.
    try {
        body();
    } catch (const Exception &exception) {
        return exception.Message;
    }
    return QStringLiteral("(nothing thrown)");
}
