#pragma once

#include "TestSupport.h"
#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "definitions/IEmailController.h"
#include "email/Email.h"
#include "errors/EmailControllerException.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/AppleScriptBridge.h"
#include "platform/DialogSeam.h"
#include "services/FileHandler.h"
#include "services/StringHandler.h"
#include "sources/clients/ClientSources.h"
#include "ui/base/ActionStatusControl.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

// Readable failure output.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Records every progress text and reset instead of showing them.
class RecordingStatusControl : public ActionStatusControl {
public:
    void ShowProgress(const QString &message) override { Texts.append(message); }
    void Reset(bool restoreStatus) override { Texts.append(restoreStatus ? "<reset true>" : "<reset false>"); }
    QStringList Texts;
};

// A running mail client as the scripts see it: mailboxes of message sources, numbered from 1.
// Every script call is recorded; a reply set for a resource number replaces the answer.
class FakeMailClient {
public:
    FakeMailClient()
    {
        for (int n = 1; n <= 3; ++n)
            Mailboxes["Inbox"].append(QString::fromUtf8(
                TestSupport::ReadFixture(QStringLiteral("sources/clients/mailbox/Inbox/%1.eml").arg(n))));
        Mailboxes["Done"];
        Mailboxes["Failed"];
        AppleScriptBridge::SetHandler([this](const AppleScriptCall &call) { return Answer(call); });
        Installed() = this;
    }
    // A client replaced by a newer one leaves the newer one answering.
    ~FakeMailClient()
    {
        if (Installed() == this) {
            AppleScriptBridge::SetHandler({});
            Installed() = nullptr;
        }
    }
    static FakeMailClient *&Installed()
    {
        static FakeMailClient *installed = nullptr;
        return installed;
    }

    AppleScriptResult Answer(const AppleScriptCall &call)
    {
        Calls.append(call);
        AppleScriptResult result;
        result.Succeeded = true;
        if (Replies.contains(call.resource)) {
            result.Output = Replies.value(call.resource);
            return result;
        }
        const QStringList &a = call.arguments;
        const QString missing = QString(QChar(3)) + QStringLiteral("-1728");
        switch (call.resource) {
        case 169: case 177: case 185: case 186: case 196:
            result.Output = QStringList(Mailboxes.keys()).join(',');
            break;
        case 172: case 178: case 184: case 194: case 198:
            result.Output = Mailboxes.contains(a.value(0)) ? QString::number(Mailboxes[a.value(0)].size()) : missing;
            break;
        case 175: case 182: case 187: {
            const QStringList box = Mailboxes.value(a.value(0));
            const int n = a.value(1).toInt();
            result.Output = n >= 1 && n <= box.size() ? box.at(n - 1) : missing;
            break;
        }
        case 174: case 181: case 183: case 195: case 199: {
            const int n = a.value(2).toInt();
            if (!Mailboxes.contains(a.value(0)) || !Mailboxes.contains(a.value(1)) || n < 1 || n > Mailboxes[a.value(0)].size()) {
                result.Output = missing;
                break;
            }
            Mailboxes[a.value(1)].append(Mailboxes[a.value(0)].takeAt(n - 1));
            result.Output = QStringLiteral("OK");
            break;
        }
        default:
            break;
        }
        return result;
    }

    // "resource:arg|arg" for every call, in order.
    QStringList Trace() const
    {
        QStringList trace;
        for (const AppleScriptCall &call : Calls)
            trace.append(QString::number(call.resource) + ':' + call.arguments.join('|'));
        return trace;
    }

    QMap<QString, QStringList> Mailboxes;
    QHash<int, QString> Replies;
    QList<AppleScriptCall> Calls;
};

// The program's singletons the sources use, a dialog seam that records instead of showing,
// and the client sources registered with the mail-source factory.
class ClientSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pSaved = {gError, gStringHandler, gFileHandler};
        gError = &pErrors;
        gStringHandler = &pStrings;
        gFileHandler = &pFiles;
        DialogSeam::SetAnswerer([this](QDialog *) {
            ++pDialogs;
            if (const auto list = pErrors.GetErrorList())
                pShown += list->GetMessages();
            return int(QDialog::Accepted);
        });
        ClientSources::Register();
    }
    void TearDown() override
    {
        for (const QString &kind : EmailParams::ClientNames() + QStringList{EmailParams::kFile})
            EmailParams::RegisterController(kind, {});
        DialogSeam::ClearAnswerers();
        std::tie(gError, gStringHandler, gFileHandler) = pSaved;
    }

    // A source from the factory for the group's entries.
    std::shared_ptr<IEmailController> Source(const QList<std::pair<QString, QString>> &entries,
                                             ActionStatusControl *status = nullptr)
    {
        pGroup = std::make_shared<EmailParams>(QStringLiteral("EmailDetails"));
        for (const auto &[key, value] : entries)
            pGroup->SetAttribute(key, value);
        return std::dynamic_pointer_cast<IEmailController>(pGroup->GetProcessObject(status));
    }

    // Subjects of every message a fresh fetch loop hands out, with their numbers.
    static QStringList FetchAll(IEmailController &source)
    {
        QStringList seen;
        QString mailbox;
        qint32 number = 0;
        while (auto message = source.GetNextMessage(mailbox, number))
            seen.append(QString::number(number) + ' ' + message->ExtractField(QStringLiteral("Subject")));
        return seen;
    }

    // The exception an operation raises, as code, host and built message.
    static QString Failure(const std::function<void()> &operation)
    {
        try {
            operation();
        } catch (const EmailControllerException &error) {
            return QString::number(error.GetErrorCode()) + " " + error.GetServerHost() + " " + error.GetErrorMessage();
        }
        return QStringLiteral("no exception");
    }


    Errors pErrors;
    StringHandler pStrings;
    FileHandler pFiles;
    int pDialogs = 0;
    // The messages of every error window shown.
    QStringList pShown;
    std::shared_ptr<EmailParams> pGroup;
    std::tuple<Errors *, StringHandler *, FileHandler *> pSaved;
};
