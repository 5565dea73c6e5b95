/*
 * Checks how a notification e-mail is parsed from lines of MIME text, validated, tagged with
 * stored error headers, saved to a file and read back. Each test builds the e-mail from text
 * through the Lines helper. It then inspects the e-mail's public fields, or the messages gathered
 * in the shared gError list.
 */
#include "NotificationTestSupport.h"

#include "errors/ErrorList.h"
#include "errors/FileIOException.h"

namespace {

using NotificationEmailTest = NotificationTest;

TEST_F(NotificationEmailTest, ReadsHeadersRecipientsAndBody)
{
    struct Case {
        const char *name;
        const char *text;
        QStringList to;
        QStringList cc;
        const char *from;
        const char *subject;
        const char *headers;
        const char *body;
    };
    // Each case gives the expected To and Cc lists, From, Subject, header lines and body. The
    // Subject is compared in its encoded-word form, and the first case's body is compared without
    // its leading blanks.
    const Case cases[] = {
        {"two addresses, blank after the comma",
         "To: a@x.com, b@x.com\nSubject: =?UTF-8?B?SGk=?=\nFrom: me@x.com\n\n  body line\n",
         {"a@x.com", "b@x.com"}, {}, "me@x.com", "=?UTF-8?B?SGk=?=",
         "To: a@x.com, b@x.com\nSubject: =?UTF-8?B?SGk=?=\nFrom: me@x.com", "body line"},
        {"trailing comma gives an empty recipient", "To: a@x.com,\nCc: c@x.com\n\nb", {"a@x.com", ""}, {"c@x.com"},
         "", "", "To: a@x.com,\nCc: c@x.com", "b"},
        {"no empty line: all header", "To: a@x.com\nSubject: s\n", {"a@x.com"}, {}, "", "s",
         "To: a@x.com\nSubject: s", ""},
        {"header names in any case", "to: a@x.com\nSUBJECT: s\n\nb", {"a@x.com"}, {}, "", "s",
         "to: a@x.com\nSUBJECT: s", "b"},
        {"missing To", "Subject: s\n\nb", {}, {}, "", "s", "Subject: s", "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NotificationEmail email(Lines(c.text));
        EXPECT_EQ(email.ToRecipients, c.to);
        EXPECT_EQ(email.CcRecipients, c.cc);
        EXPECT_EQ(email.FromAddress, QString::fromUtf8(c.from));
        EXPECT_EQ(email.Subject, QString::fromUtf8(c.subject));
        EXPECT_EQ(email.MimeHeaders, Lines(c.headers));
        EXPECT_EQ(email.MimeBody, Lines(c.body));
        // A freshly parsed e-mail has no file until one is assigned.
        EXPECT_TRUE(email.File.isEmpty());
    }
}

TEST_F(NotificationEmailTest, ValidateReportsEveryFaultInOrder)
{
    // Validate collects every fault rather than stopping at the first: two bad addresses, a
    // Subject of only blanks counted as missing, and no From line.
    NotificationEmail bad(Lines("To: nobody\nCc: also-bad\nSubject:  \n\nb"));
    EXPECT_FALSE(bad.Validate());
    const QStringList messages = gError->GetErrorList()->GetMessages();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_TRUE(messages.at(0).contains(QLatin1String("'to' email address (nobody)")));
    EXPECT_TRUE(messages.at(1).contains(QLatin1String("'cc' email address (also-bad)")));
    EXPECT_TRUE(messages.at(2).contains(QLatin1String("no subject defined")));
    // The missing-From message comes last and is checked from its start, so its '2;' prefix is
    // part of the expected text.
    EXPECT_TRUE(messages.at(3).startsWith(QLatin1String("2;No 'from' address defined")));

    NotificationEmail noTo(Lines("Subject: s\nFrom: me@x.com\n\nb"));
    EXPECT_FALSE(noTo.Validate());
    // GetErrorCount reads as the last index: 0 here for a single message and -1 below when there
    // are none. So the four earlier messages were not kept.
    ASSERT_EQ(gError->GetErrorCount(), 0);
    EXPECT_TRUE(gError->GetErrorList()->GetMessage(0).contains(QLatin1String("No 'to' address defined")));

    // A From with a display name in angle-bracket form passes.
    NotificationEmail good(Lines("To: a@x.com\nSubject: s\nFrom: Me <me@x.com>\n\nb"));
    EXPECT_TRUE(good.Validate());
    EXPECT_EQ(gError->GetErrorCount(), -1);
}

TEST_F(NotificationEmailTest, ErrorHeadersStayStoredAndAreNeverSent)
{
    NotificationEmail email(Lines("To: a@x.com\nSubject: s\n\nbody"));
    const QString sent = email.GetRawSource();
    EXPECT_EQ(sent, email.GetMime());

    // Each error header is put in front of the existing headers, so the newest comes first.
    email.AddErrorHeader(QStringLiteral("EmailTransmissionError"), QStringLiteral("first"));
    gError->Append(QStringLiteral("2;T1;one"));
    gError->Append(QStringLiteral("2;T2;two\nwith a line end"));
    // From a list, each message is reduced to its text after the last ';', with line ends turned
    // into spaces. Messages are added in list order, so the last one ends on top; a null list adds
    // nothing.
    email.AddErrorHeader(QStringLiteral("EmailFormatError"), gError->GetErrorList());
    email.AddErrorHeader(QStringLiteral("EmailFormatError"), std::shared_ptr<ErrorList>());

    EXPECT_EQ(email.MimeHeaders, Lines("X-Tillerby-EmailFormatError: 2026-12-14 09:05:07 -- two with a line end\n"
                                       "X-Tillerby-EmailFormatError: 2026-12-14 09:05:07 -- one\n"
                                       "X-Tillerby-EmailTransmissionError: 2026-12-14 09:05:07 -- first\n"
                                       "To: a@x.com\nSubject: s"));
    // The raw source leaves out the stored error headers, so what is sent is unchanged by them.
    EXPECT_EQ(email.GetRawSource(), sent);
    EXPECT_EQ(email.ExtractErrorsFromMime(), Lines("2026-12-14 09:05:07 -- two with a line end\n"
                                                   "2026-12-14 09:05:07 -- one\n"
                                                   "2026-12-14 09:05:07 -- first\n"));
    // The recipients were read once, when the e-mail was made.
    EXPECT_EQ(email.ToRecipients, QStringList{QStringLiteral("a@x.com")});
}

TEST_F(NotificationEmailTest, SavesAndReadsBackItsStoredForm)
{
    NotificationEmail email(Lines("To: a@x.com\nSubject: s\n\nbody\n"));
    // Save does nothing while File is empty.
    email.Save(); // no file yet: nothing happens
    email.AddErrorHeader(QStringLiteral("EmailMailboxError"), QStringLiteral("could not move"));
    email.File = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("Email 1.tyEs"));
    email.Save();

    // Reading back keeps the error header in the MIME text and parses the recipients again.
    const auto reread = NotificationEmail::FromFile(email.File);
    EXPECT_EQ(reread->File, email.File);
    EXPECT_EQ(reread->GetMime(), email.GetMime());
    EXPECT_EQ(reread->ToRecipients, email.ToRecipients);

    email.File = QStringLiteral("/nonexistent-folder/Queued Items/Email 2.tyEs");
    // Writing into a missing folder makes Save throw NotificationEmailException with a fixed
    // message. FromFile on a missing path throws FileIOException instead.
    try {
        email.Save();
        FAIL() << "a write into a missing folder must fail";
    } catch (const NotificationEmailException &error) {
        EXPECT_EQ(error.GetErrorMessage(),
                  QStringLiteral("2;Unable to write notification email;Tillerby is unable to write the notification "
                                 "email to the dedicated application folder 'Queued Items' contained within your "
                                 "documents folder, within your account area."));
    }
    EXPECT_THROW(NotificationEmail::FromFile(QStringLiteral("/nonexistent-folder/x.tyEs")), FileIOException);
}

} // namespace
