/*
 * Exercises StringHandler's byte-level encoding work: guessing an encoding from raw bytes,
 * repairing invalid UTF-8 in byte arrays and QStrings, converting between charsets, decoding hex
 * text, Base64 storage and keyed scrambling. Each TEST_F gets a fresh fixture holding one
 * StringHandler, and sample files come from TestSupport::ReadFixture. Expectations that depend on
 * byte order are chosen from gIsBigEndian, so the same tables hold on either kind of machine.
 * Several tests chain calls to prove that one method's result is usable by the next. For example,
 * ReplaceInvalidChars output goes back into GuessEncoding, and GuessEncoding's name goes straight
 * into QStringDecoder.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "services/StringHandler.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

// Readable failures: gtest shows a QString as its text.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Lets the cases spell invalid or non-printable byte sequences as text; an empty literal gives an
// empty array.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// gtest builds a new fixture for every TEST_F, so each test starts with a handler that still has
// its default encryption key, which the encryption test checks before changing anything.
class StringHandlerEncodingTest : public ::testing::Test {
protected:
    StringHandler handler;
};

// ---- GuessEncoding ----

struct GuessCase {
    const char *bytes; // hexadecimal
    // QByteArray("") compares equal to an empty returned name, so an empty entry means the call
    // must return an empty array.
    const char *encoding; // "" for none
    // Any value from 0 up is the flag the call must leave whatever it started as; -1 means the
    // call must not touch it.
    int flag; // -1: left as it was
};

TEST_F(StringHandlerEncodingTest, GuessEncodingFollowsTheByteRules)
{
    // UTF-16 cases expect the flag to say whether the bytes were in this machine's order, so the
    // expected value is computed here rather than written as a constant.
    const bool littleEndian = !gIsBigEndian;
    const GuessCase cases[] = {
        {"", "US-ASCII", -1},
        {"48656c6c6f", "US-ASCII", -1},
        {"480065006c006c006f00", "US-ASCII", -1}, // UTF-16 of ASCII letters stays ASCII
        {"e900", "UTF-16", littleEndian ? 0 : 1},
        {"00e9", "UTF-16", littleEndian ? 1 : 0},
        {"4100ac20", "", -1},
        {"c3a9", "UTF-8", -1},
        {"c080", "", -1},
        {"41e282", "", -1}, // cut short at the end
        {"eda080", "UTF-8", -1}, // ED takes the whole continuation range
        {"f4908080", "", -1}, // above U+10FFFF
        {"f48f8080", "UTF-8", -1},
        {"e09f80", "", -1}, // overlong
        {"f0908080", "UTF-8", -1},
        {"e9", "", -1},
        {"00e900", "UTF-16", littleEndian ? 1 : 0}, // odd length: big-endian only
        {"e90000", "", -1},
    };
    for (const GuessCase &c : cases) {
        // Running every case from both starting values proves two things: a case that must not
        // touch the flag really leaves it, and a case that sets it overwrites either value.
        for (const bool initial : {false, true}) {
            bool flag = initial;
            EXPECT_EQ(handler.GuessEncoding(Hex(c.bytes), flag), QByteArray(c.encoding)) << c.bytes;
            // For -1 the expectation is the starting value itself; otherwise bool(c.flag) must
            // hold after both runs.
            EXPECT_EQ(flag, c.flag < 0 ? initial : bool(c.flag)) << c.bytes << " initial " << initial;
        }
    }
}

TEST_F(StringHandlerEncodingTest, GuessEncodingOfRealFiles)
{
    // Fixtures in single-byte charsets, Shift_JIS and broken UTF-8 must get no guess, while
    // BOM-less UTF-16 in either byte order must be recognised.
    const struct {
        const char *file;
        const char *encoding;
    } cases[] = {
        {"services/iso-8859-1.txt", ""},
        {"services/iso-8859-2.txt", ""},
        {"services/windows-1252.txt", ""},
        {"services/koi8-r.txt", ""},
        {"services/shift_jis.txt", ""},
        {"services/invalid-utf8.txt", ""},
        {"services/utf-16le-nobom.txt", "UTF-16"},
        {"services/utf-16be-nobom.txt", "UTF-16"},
    };
    for (const auto &c : cases) {
        bool flag = false;
        EXPECT_EQ(handler.GuessEncoding(TestSupport::ReadFixture(c.file), flag), QByteArray(c.encoding)) << c.file;
    }
    bool flag = false;
    // Mixed Latin, punctuation and CJK text encoded as UTF-8 must be named UTF-8 and must leave a
    // false flag false.
    EXPECT_EQ(handler.GuessEncoding(QStringLiteral("Grüße aus Köln — 日本").toUtf8(), flag), QByteArray("UTF-8"));
    EXPECT_FALSE(flag);
}

TEST_F(StringHandlerEncodingTest, GuessedUtf16DecodesWhenTheFlagIsClear)
{
    // The flag tells the reader whether the bytes are in this machine's order; when it is clear,
    // the guessed name decodes them as they are.
    const QByteArray native = TestSupport::ReadFixture(gIsBigEndian ? "services/utf-16be-nobom.txt"
                                                                    : "services/utf-16le-nobom.txt");
    const QByteArray foreign = TestSupport::ReadFixture(gIsBigEndian ? "services/utf-16le-nobom.txt"
                                                                     : "services/utf-16be-nobom.txt");
    // Starting from true shows that native-order bytes clear the flag instead of leaving it as it
    // was.
    bool flag = true;
    const QByteArray name = handler.GuessEncoding(native, flag);
    EXPECT_FALSE(flag);
    // The guessed name is handed to QStringDecoder unchanged. The ASSERT stops the test if Qt
    // rejects the name, since decoding with an invalid decoder would make the next check
    // meaningless.
    QStringDecoder decoder(name.constData());
    ASSERT_TRUE(decoder.isValid());
    EXPECT_EQ(QString(decoder.decode(native)), QStringLiteral("Größe ½"));
    flag = false;
    // Only the flag matters here: bytes in the other order must set it from false to true.
    handler.GuessEncoding(foreign, flag);
    EXPECT_TRUE(flag);
}

TEST_F(StringHandlerEncodingTest, AsciiGuessIsAUsableEncodingName)
{
    bool flag = false;
    // Even the ASCII guess must be a name Qt accepts, so callers can pass any non-empty guess on
    // without mapping it.
    QStringDecoder decoder(handler.GuessEncoding("plain", flag).constData());
    ASSERT_TRUE(decoder.isValid());
    EXPECT_EQ(QString(decoder.decode(QByteArray("plain"))), QStringLiteral("plain"));
}

// ---- ReplaceInvalidChars ----

TEST_F(StringHandlerEncodingTest, ReplaceInvalidCharsRepairsUtf8Bytes)
{
    const struct {
        const char *in;
        const char *out;
        // This is the expected return value. It is true only when at least one byte had to be
        // changed.
        bool replaced;
    } cases[] = {
        {"", "", false},
        {"c3a9e282ac", "c3a9e282ac", false},
        {"eda080", "eda080", false},
        {"61ff62", "61efbfbd62", true},
        {"61e282", "61efbfbdefbfbd", true},
        {"e08080", "efbfbdefbfbdefbfbd", true},
        {"c3", "efbfbd", true},
        {"c341", "efbfbd41", true}, // the byte after a broken lead is judged again
        {"f4908080", "efbfbdefbfbdefbfbdefbfbd", true},
        {"f09f9880", "f09f9880", false},
    };
    // The cases show that each rejected byte gets its own three-byte replacement sequence. A
    // three-byte overlong form therefore grows to nine bytes, while any complete valid sequence
    // stays byte for byte.
    for (const auto &c : cases) {
        QByteArray text = Hex(c.in);
        // ReplaceInvalidChars works on text in place and is called with no encoding argument,
        // which is treated as UTF-8.
        EXPECT_EQ(handler.ReplaceInvalidChars(text), c.replaced) << c.in;
        EXPECT_EQ(text.toHex(), QByteArray(c.out)) << c.in;
    }
}

TEST_F(StringHandlerEncodingTest, ReplaceInvalidCharsOfARealFile)
{
    QByteArray text = TestSupport::ReadFixture("services/invalid-utf8.txt");
    EXPECT_TRUE(handler.ReplaceInvalidChars(text));
    EXPECT_EQ(QString::fromUtf8(text), QStringLiteral("Añejo caf\uFFFD \uFFFD\uFFFD end \uFFFD\uFFFD!"));
    // Every byte of the result is now valid UTF-8.
    bool flag = false;
    // The repaired bytes are fed back into GuessEncoding, which must now accept all of them as
    // UTF-8.
    EXPECT_EQ(handler.GuessEncoding(text, flag), QByteArray("UTF-8"));
}

TEST_F(StringHandlerEncodingTest, ReplaceInvalidCharsLeavesOtherEncodingsAlone)
{
    // An explicit empty name is skipped, unlike the default argument used above. Latin-1 and
    // UTF-16 are skipped too, and all three must return false with the bytes untouched.
    for (const char *encoding : {"ISO-8859-1", "", "UTF-16"}) {
        QByteArray text = Hex("61ff62");
        EXPECT_FALSE(handler.ReplaceInvalidChars(text, encoding)) << encoding;
        EXPECT_EQ(text, Hex("61ff62"));
    }
    QByteArray text = Hex("61ff62");
    // The spelling "utf8", without a hyphen, still counts as UTF-8 and triggers the repair.
    EXPECT_TRUE(handler.ReplaceInvalidChars(text, "utf8"));
}

TEST_F(StringHandlerEncodingTest, ReplaceInvalidCharsOfTextReplacesLoneSurrogates)
{
    // The text holds a lone high surrogate, a lone low surrogate, a valid pair and a high
    // surrogate with nothing after it. Each lone unit must become one U+FFFD, while the pair stays
    // intact.
    QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) + QStringLiteral("😀")
        + QChar(0xD83D);
    EXPECT_TRUE(handler.ReplaceInvalidChars(text));
    EXPECT_EQ(text, QStringLiteral("a\uFFFDb\uFFFD😀\uFFFD"));
    QString valid = QStringLiteral("Grüße 😀");
    EXPECT_FALSE(handler.ReplaceInvalidChars(valid));
    EXPECT_EQ(valid, QStringLiteral("Grüße 😀"));
}

// ---- conversions ----

TEST_F(StringHandlerEncodingTest, ConvertToUTF8ReadsRealCharsets)
{
    // Files with a BOM decode under the generic UTF-16 name, while BOM-less files need the byte
    // order spelled out as UTF-16LE or UTF-16BE.
    const struct {
        const char *file;
        const char *encoding;
        const char *expected;
    } cases[] = {
        {"services/iso-8859-1.txt", "ISO-8859-1", "Café crème brûlée"},
        {"services/iso-8859-2.txt", "ISO-8859-2", "Łódź, Zażółć gęślą jaźń"},
        {"services/windows-1252.txt", "windows-1252", "“Quoted” – 5 €"},
        {"services/koi8-r.txt", "KOI8-R", "Привет, мир"},
        {"services/shift_jis.txt", "Shift_JIS", "日本語のテキスト"},
        {"services/utf-16le-bom.txt", "UTF-16", "Größe ½"},
        {"services/utf-16be-bom.txt", "UTF-16", "Größe ½"},
        {"services/utf-16le-nobom.txt", "UTF-16LE", "Größe ½"},
        {"services/utf-16be-nobom.txt", "UTF-16BE", "Größe ½"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(handler.ConvertToUTF8(TestSupport::ReadFixture(c.file), c.encoding), QString::fromUtf8(c.expected))
            << c.file;
    }
}

TEST_F(StringHandlerEncodingTest, ConvertToUTF8WithoutOrWithUnknownEncodingReadsUtf8)
{
    const QByteArray bytes = QStringLiteral("Grüße").toUtf8();
    EXPECT_EQ(handler.ConvertToUTF8(bytes), QStringLiteral("Grüße"));
    EXPECT_EQ(handler.ConvertToUTF8(bytes, "UTF-8"), QStringLiteral("Grüße"));
    // A name Qt does not know falls back to UTF-8 instead of failing or returning empty text.
    EXPECT_EQ(handler.ConvertToUTF8(bytes, "x-no-such-charset"), QStringLiteral("Grüße"));
    // Invalid bytes never vanish silently.
    EXPECT_EQ(handler.ConvertToUTF8(Hex("61ff62")), QStringLiteral("a\uFFFDb"));
}

TEST_F(StringHandlerEncodingTest, ConvertToUTF16ReadsBytesWithoutEncodingAsUtf16)
{
    // With no encoding given, bytes are read as UTF-16 in this machine's order.
    const QByteArray native = TestSupport::ReadFixture(gIsBigEndian ? "services/utf-16be-nobom.txt"
                                                                    : "services/utf-16le-nobom.txt");
    EXPECT_EQ(handler.ConvertToUTF16(native), QStringLiteral("Größe ½"));
    // The big-endian file with a BOM decodes correctly on any machine, so a BOM overrides the
    // native order.
    EXPECT_EQ(handler.ConvertToUTF16(TestSupport::ReadFixture("services/utf-16be-bom.txt")), QStringLiteral("Größe ½"));
    // With a name given, the bytes are decoded in that charset instead of as UTF-16.
    EXPECT_EQ(handler.ConvertToUTF16(TestSupport::ReadFixture("services/koi8-r.txt"), "KOI8-R"),
              QStringLiteral("Привет, мир"));
}

TEST_F(StringHandlerEncodingTest, ConvertToEncodingReencodes)
{
    const QByteArray latin2 = TestSupport::ReadFixture("services/iso-8859-2.txt");
    const QByteArray utf8 = QStringLiteral("Łódź, Zażółć gęślą jaźń").toUtf8();
    // The arguments are the bytes, the charset they are in, and the charset wanted; the pair of
    // checks shows the conversion works both ways.
    EXPECT_EQ(handler.ConvertToEncoding(latin2, "ISO-8859-2", "UTF-8"), utf8);
    EXPECT_EQ(handler.ConvertToEncoding(utf8, "UTF-8", "ISO-8859-2"), latin2);
    EXPECT_EQ(handler.ConvertToEncoding(TestSupport::ReadFixture("services/koi8-r.txt"), "KOI8-R", "windows-1251"),
              QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0"));
    // No encoding, the same encoding, or an unknown one: the bytes stay as they are.
    EXPECT_EQ(handler.ConvertToEncoding(latin2, "", "UTF-8"), latin2);
    // Names that differ only in letter case count as the same encoding, so the bytes come back
    // unchanged.
    EXPECT_EQ(handler.ConvertToEncoding(latin2, "iso-8859-2", "ISO-8859-2"), latin2);
    EXPECT_EQ(handler.ConvertToEncoding(latin2, "x-unknown", "UTF-8"), latin2);
    const QByteArray invalid = Hex("61ff62");
    // The invalid byte survives, so no UTF-8 repair happens on this path when source and target
    // name the same encoding.
    EXPECT_EQ(handler.ConvertToEncoding(invalid, "utf8", "UTF-8"), invalid);
}

TEST_F(StringHandlerEncodingTest, ConvertHexToChar)
{
    // Each pair of hex digits becomes one character.
    EXPECT_EQ(handler.ConvertHexToChar(QStringLiteral("54455854")), QStringLiteral("TEXT"));
    // Upper- and lower-case digits are both accepted.
    EXPECT_EQ(handler.ConvertHexToChar(QStringLiteral("3f3F")), QStringLiteral("??"));
    // A trailing odd digit becomes a character of its own value.
    EXPECT_EQ(handler.ConvertHexToChar(QStringLiteral("414")), QStringLiteral("A\x04"));
    EXPECT_EQ(handler.ConvertHexToChar(QString()), QString());
    // A pair that is not hex becomes a single U+FFFD.
    EXPECT_EQ(handler.ConvertHexToChar(QStringLiteral("4G")), QStringLiteral("\uFFFD"));
}

// ---- Base64 and Encryption ----

TEST_F(StringHandlerEncodingTest, Base64RoundTripsOnOneLine)
{
    // The last text is long enough that a line-wrapping encoder would break it, which the
    // single-line check must rule out.
    const QString texts[] = {QString(), QStringLiteral("a"), QStringLiteral("secret pa55word"),
                             QStringLiteral("Grüße, 日本語 😀 and a long line that is well over fifty-seven bytes "
                                            "so that a MIME encoder would have broken it")};
    for (const QString &text : texts) {
        const QString stored = handler.EncryptBase64(text);
        EXPECT_FALSE(stored.contains(QLatin1Char('\n')) || stored.contains(QLatin1Char('\r')));
        // Padding keeps every stored value a multiple of four characters long, including the empty
        // one.
        EXPECT_EQ(stored.size() % 4, 0);
        EXPECT_EQ(handler.DecryptBase64(stored), text);
    }
    // A QString is turned into UTF-8 before encoding, so the two bytes of é give four Base64
    // characters.
    EXPECT_EQ(handler.EncryptBase64(QStringLiteral("é")), QStringLiteral("w6k="));
    // The byte overload takes bytes as they are; passing the size keeps the leading zero byte in
    // the input.
    EXPECT_EQ(handler.EncryptBase64(QByteArray("\x00\xff", 2)), QStringLiteral("AP8="));
    // Values stored by earlier versions stay readable.
    EXPECT_EQ(handler.DecryptBase64(QStringLiteral("cGFzc3fDtnJk")), QStringLiteral("passwörd"));
}

TEST_F(StringHandlerEncodingTest, EncryptionScramblesWithItsKeyAndRestores)
{
    const QByteArray text = QStringLiteral("Grüße").toUtf8();
    EXPECT_EQ(handler.EncryptionKey(), StringHandler::kDefaultEncryptionKey);
    const QByteArray scrambled = handler.Encryption(text);
    // Scrambling maps each byte to one byte, so the length never changes.
    EXPECT_EQ(scrambled.size(), text.size());
    // The first byte is the plain byte XORed with the key, and scrambling again restores the text.
    EXPECT_EQ(uchar(scrambled.at(0)), uchar('G') ^ StringHandler::kDefaultEncryptionKey);
    EXPECT_EQ(handler.Encryption(scrambled), text);

    // The key belongs to each instance, so changing it here leaves the fixture's handler on the
    // default key.
    StringHandler other;
    other.SetEncryptionKey(0x11);
    EXPECT_NE(other.Encryption(text), scrambled);
    EXPECT_EQ(other.Encryption(other.Encryption(text)), text);
}

} // namespace
