/*
 * Checks XMLFileEnvelope's written text and the XmlReader base that parses it. The fixture fixes
 * the envelope's clock and the default locale, so the date and time written are the same on every
 * run, and restores both afterwards. One test compares the output byte for byte with a stored
 * fixture whose version placeholder is replaced by the build's short version. Another writes
 * awkward values and reads them back through LeafReader. The last feeds the reader a leading
 * byte-order mark and several kinds of broken input.
 */
#include "BuildInfo.h"
#include "TestSupport.h"
#include "common/XMLFileEnvelope.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
    }
    void TearDown() override
    {
        XMLFileEnvelope::SetClock({});
        QLocale::setDefault(QLocale::system());
    }

    static QByteArray golden(const QString &fixture)
    {
        return TestSupport::ReadFixture(fixture).replace("@VERSION@", BuildInfo::kShortVersion);
    }
};

// Gathers each innermost element's text the way the program's readers do.
class LeafReader : public XmlReader {
public:
    QList<std::pair<QString, QString>> Leaves;
    QString Root;
    QXmlStreamAttributes RootAttributes;

protected:
    // Only the first start element is taken as the root; every later start resets pTag and pData,
    // so an outer element's text seen before a child is dropped.
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override
    {
        if (Root.isEmpty()) {
            Root = name;
            RootAttributes = attributes;
        }
        pTag = name;
        pData.clear();
    }
    void Event_Characters(const QString &text) override { pData += text; }
    void Event_EndElement(const QString &name) override
    {
        // An end tag matches pTag only when no child started since this element began, so only
        // innermost elements are recorded; clearing pTag makes the enclosing element's end miss.
        if (name == pTag)
            Leaves.append({name, pData});
        pTag.clear();
    }

private:
    QString pTag;
    QString pData;
};

// Values that each stress escaping: a CDATA terminator, bare and paired carriage returns, markup
// characters, control characters with a NUL and U+FFFE, an unpaired surrogate, non-ASCII text
// given as UTF-8 bytes, and surrounding whitespace. Every one must read back exactly.
const QList<std::pair<QString, QString>> kAwkwardValues = {
    {"Plain", "System"},
    {"Empty", ""},
    {"CDATAEnd", "a]]>b]]>"},
    {"Returns", "line one\rline two\r\nline three\n"},
    {"Markup", "<b>&amp; \"quoted\" 'single'</b>"},
    {"Controls", QString("FM") + QChar(29) + "sub" + QChar(30) + QChar(0) + QChar(0xFFFE)},
    {"LoneSurrogate", QString("x") + QChar(0xD800) + "y"},
    {"Astral", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x93\xa7")},
    {"Spaces", "  padded\t "},
};

}

TEST_F(EnvelopeTest, WritesTheEnvelopeAndValuesByteForByte)
{
    XMLFileEnvelope document("Preferences", "Application Preferences");
    for (const auto &[name, value] : kAwkwardValues)
        document.WriteValueElement(name, value);
    document.StartElement("Group");
    document.WriteValueElement("Inner", "deep");
    document.EndElement();
    EXPECT_EQ(document.ToString().toUtf8(), golden("app/envelope-values.xml"));
}

TEST_F(EnvelopeTest, EveryValueReadsBackUnchanged)
{
    XMLFileEnvelope document("Report", "Processing Report");
    for (const auto &[name, value] : kAwkwardValues)
        document.WriteValueElement(name, value);
    LeafReader reader;
    reader.Parse(document.ToString());
    EXPECT_EQ(reader.Leaves, kAwkwardValues);
    EXPECT_EQ(reader.Root, QStringLiteral("Report"));
    QStringList names;
    for (const auto &attribute : reader.RootAttributes)
        names << attribute.name().toString();
    // The attributes are compared as an ordered list, so the envelope must write them in this
    // sequence.
    EXPECT_EQ(names, QStringList({"Application", "Version", "File-Type", "Date-Written", "Time-Written"}));
    EXPECT_EQ(reader.RootAttributes.value("File-Type"), QStringLiteral("Processing Report"));
}

TEST_F(EnvelopeTest, ReaderToleratesAMarkAndRefusesBrokenText)
{
    LeafReader reader;
    reader.Parse(QString(QChar(0xFEFF)) + "<R><A>1</A></R>");
    EXPECT_EQ(reader.Leaves, (QList<std::pair<QString, QString>>{{"A", "1"}}));

    // Each must throw: empty text, mismatched tags, an undefined entity, a second top-level
    // element, and a control character XML does not allow.
    for (const char *broken : {"", "<R><A>1</R>", "<R>&undefined;</R>", "<R><A>1</A></R><S/>", "<R>\x01</R>"}) {
        LeafReader failing;
        EXPECT_THROW(failing.Parse(QString::fromLatin1(broken)), XmlReaderException) << broken;
    }
}
