/*
 * Checks that ValueStaticText keeps its stored value apart from the text it shows. SetValue stores
 * the value and shows it in black, showing "None" for an empty value, while RedText and BlackText
 * change only the shown text and its colour.
 */
#include "ColouredTextTestSupport.h"
#include "common/Globals.h"
#include "ui/base/ValueStaticText.h"

#include <gtest/gtest.h>

namespace {

// Reads the WindowText palette role, which is the colour SetValue is expected to leave black.
QColor colourOf(const QLabel &label)
{
    return label.palette().color(QPalette::WindowText);
}

TEST(ValueStaticTextTest, HoldsNothingAtFirst)
{
    ValueStaticText label;
    EXPECT_EQ(label.GetValue(), QString());
}

TEST(ValueStaticTextTest, SetValueShowsTheValueInBlackOrNoneWhenEmpty)
{
    struct Case {
        const char *value;
        const char *shown;
    };
    const Case cases[] = {
        {"Contacts", "Contacts"},
        {"", "None"},
        {"None", "None"},
        {" ", " "},
        {"R&D <table>", "R&D <table>"},
    };
    for (const Case &c : cases) {
        ValueStaticText label;
        // Red text is set first, so each case also proves that SetValue turns the colour back to
        // black.
        label.RedText(QStringLiteral("earlier"));
        label.SetValue(QString::fromUtf8(c.value));
        EXPECT_EQ(label.GetValue(), QString::fromUtf8(c.value)) << c.value;
        EXPECT_EQ(label.text(), QString::fromUtf8(c.shown)) << c.value;
        EXPECT_EQ(colourOf(label), kBlack) << c.value;
    }
}

TEST(ValueStaticTextTest, RedAndBlackTextChangeOnlyWhatIsShown)
{
    ValueStaticText label;
    // A large bold font in a wide label gives StrongestInk enough drawn pixels to judge the ink
    // colour.
    QFont font = label.font();
    font.setPixelSize(40);
    font.setBold(true);
    label.setFont(font);
    label.resize(400, 60);
    label.SetValue(QStringLiteral("Orders"));

    label.RedText(QStringLiteral("MMMM"));
    EXPECT_EQ(label.text(), QStringLiteral("MMMM"));
    EXPECT_TRUE(NearColour(StrongestInk(&label), kRed));
    EXPECT_EQ(label.GetValue(), QStringLiteral("Orders"));

    label.BlackText(QStringLiteral("WWWW"));
    EXPECT_EQ(label.text(), QStringLiteral("WWWW"));
    EXPECT_TRUE(NearColour(StrongestInk(&label), kBlack));
    EXPECT_EQ(label.GetValue(), QStringLiteral("Orders"));
}

}
