/*
 * Checks that each of ProgressStaticText's four colour operations shows the given string exactly
 * as passed, records its colour in TextColour and draws the text in that colour. The text holds
 * tag-like markup and "&", so any rewriting of the string would show.
 */
#include "ColouredTextTestSupport.h"
#include "common/Globals.h"
#include "ui/base/ProgressStaticText.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressStaticTextTest, EachOperationShowsTheTextUnchangedInItsColour)
{
    struct Case {
        const char *name;
        void (ProgressStaticText::*operation)(const QString &);
        QColor colour;
    };
    const Case cases[] = {
        {"RedText", &ProgressStaticText::RedText, kRed},
        {"BlackText", &ProgressStaticText::BlackText, kBlack},
        {"GreyText", &ProgressStaticText::GreyText, kGrey},
        {"BlueText", &ProgressStaticText::BlueText, kBlue},
    };
    // "<RED>" is plain text here; the label must neither act on it nor drop it.
    const QString text = QStringLiteral("<b>R&D</b> <RED>MMMM");
    for (const Case &c : cases) {
        ProgressStaticText label;
        QFont font = label.font();
        font.setPixelSize(40);
        font.setBold(true);
        label.setFont(font);
        label.resize(600, 60);
        // Start from another colour, so that a missing colour change shows.
        label.BlueText(QStringLiteral("earlier"));
        label.RedText(QStringLiteral("earlier"));
        (label.*c.operation)(text);
        EXPECT_EQ(label.text(), text) << c.name;
        EXPECT_EQ(label.TextColour(), c.colour) << c.name;
        // StrongestInk samples the drawn label, so this checks the colour that was painted, not
        // just the stored one.
        const QColor ink = StrongestInk(&label);
        EXPECT_TRUE(NearColour(ink, c.colour)) << c.name << " drew " << ink.name().toStdString();
    }
}

}
