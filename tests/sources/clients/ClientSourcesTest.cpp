/*
 * Tests the mail-source factory. EmailMode "3" with a client name yields that client's controller,
 * and mode "4" yields the file controller. Name matching ignores letter case, while GetClientName
 * returns a fixed spelling, as the "osx mail" and "ENTOURAGE" rows show. A second test checks that
 * a client source whose group lacks the client's other keys answers with empty names, no mail and
 * untouched headers.
 */
#include "ClientTestSupport.h"
#include "sources/clients/EmailFileController.h"
#include "sources/clients/EntourageEmailClientController.h"
#include "sources/clients/EudoraEmailClientController.h"
#include "sources/clients/OSXMailEmailClientController.h"
#include "sources/clients/OutlookEmailClientController.h"
#include "sources/clients/PowerMailEmailClientController.h"

namespace {
using ClientSourcesTest = ClientSourceTest;

template <typename T>
bool is(const std::shared_ptr<IEmailController> &source)
{
    // The cast succeeds for T or any class derived from it, so the check accepts subclasses too.
    return std::dynamic_pointer_cast<T>(source) != nullptr;
}

TEST_F(ClientSourcesTest, TheFactoryMakesTheSourceTheDefinitionNames)
{
    struct Case {
        const char *mode;
        const char *client;
        std::function<bool(const std::shared_ptr<IEmailController> &)> check;
        const char *clientName;
    };
    const Case cases[] = {
        {"3", "Eudora (Classic)", is<EudoraEmailClientController>, "Eudora (Classic)"},
        {"3", "osx mail", is<OSXMailEmailClientController>, "OSX Mail"},
        {"3", "Outlook", is<OutlookEmailClientController>, "Outlook"},
        {"3", "ENTOURAGE", is<EntourageEmailClientController>, "Entourage"},
        {"3", "PowerMail", is<PowerMailEmailClientController>, "PowerMail"},
        {"4", "", is<EmailFileController>, nullptr},
    };
    for (const Case &c : cases) {
        auto source = Source({{"EmailMode", c.mode}, {"EmailClientName", c.client}});
        ASSERT_TRUE(source) << c.client;
        EXPECT_TRUE(c.check(source)) << c.client;
        // Only the file row has no client name; its controller is not cast to
        // EmailClientController.
        if (c.clientName) {
            auto client = std::dynamic_pointer_cast<EmailClientController>(source);
            EXPECT_EQ(client->GetClientName(), QString::fromUtf8(c.clientName));
        }
    }
}

TEST_F(ClientSourcesTest, AGroupWithoutClientKeysGivesEmptyNamesAndAClosedCursor)
{
    // Only mode and client name are set. The mailbox name shows an empty name in quotes, and a
    // converted-attachment note in the body still leaves the raw headers as they were.
    auto source = Source({{"EmailMode", "3"}, {"EmailClientName", "Outlook"}});
    EXPECT_EQ(source->GetInputMailboxName(), QStringLiteral("Mailbox ''"));
    EXPECT_FALSE(source->HasMoreEmail());
    EXPECT_EQ(source->GetHost(), QString());
    EXPECT_EQ(source->GetAccount(), QString());
    Dictionary<QString> headers;
    EXPECT_EQ(source->CreateAttachmentHeaders("Attachment converted: HD:x", headers, "raw"), QStringLiteral("raw"));
}
}
