/*
 * Tests PortFieldEditor, both its static IsPortNumber check over sample strings and the filtering
 * of typed and dropped text in a shown field.
 */
#include "TestSupport.h"
#include "ui/fieldeditor/PortFieldEditor.h"

#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

TEST(PortFieldEditorTest, OnlyWholeNumbersFromOneTo65535ArePorts)
{
    // Accepted: whole numbers from 1 to 65535, leading zeros allowed up to five characters.
    // Rejected: the empty string, zero, values out of range, spaces, signs, exponents and six
    // characters.
    const struct {
        const char *text;
        bool port;
    } cases[] = {
        {"1", true},       {"25", true},     {"65535", true}, {"00110", true}, {"", false},     {"0", false},
        {"65536", false},  {"99999", false}, {"110 ", false}, {"-1", false},   {"1e3", false},  {"000110", false},
        {"\xd9\xa1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortFieldEditor::IsPortNumber(QString::fromUtf8(c.text)), c.port) << c.text;
}

TEST(PortFieldEditorTest, TypedAndDroppedTextKeepsItsDigitsUpToFive)
{
    QWidget host;
    auto *field = new PortFieldEditor(&host);
    field->setGeometry(0, 0, 60, 20);
    QObject::connect(field, &FieldEditor::Open, field, [field] { field->Initialise(nullptr, nullptr); });
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, TestSupport::kFarTimeoutMs));
    field->setFocus();
    // Letters and the space are dropped, leaving "808".
    QTest::keyClicks(field, QStringLiteral("8a0 8"));
    EXPECT_EQ(field->Text(), QStringLiteral("808"));
    QMimeData drop;
    drop.setText(QStringLiteral("port 1234"));
    // Three digits are already in the field, so only two more fit under the five-digit limit:
    // "12".
    EXPECT_EQ(field->GetDroppedText(&drop), QStringLiteral("12"));
    // GetDroppedText only returned text and did not insert it, so Backspace acts on "808".
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->Text(), QStringLiteral("80"));
}
