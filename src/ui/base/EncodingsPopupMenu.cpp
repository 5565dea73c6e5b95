/*
 * Fills a pop-up with the text encodings that QStringDecoder accepts in this build, and maps
 * between its rows and encoding names. PlatformEncodings filters a fixed candidate list once per
 * process, and BuildEncodingMenu adds one row per accepted name, so row i is encoding i.
 * Event_Open builds the rows on the first opening or showing only; pOpened keeps later showings
 * from resetting the user's choice. Each currentIndexChanged is passed on as Change.
 * SetSelectedEncoding searches the cached list rather than the rows, so it relies on the rows
 * having been built from that same list.
 */
#include "ui/base/EncodingsPopupMenu.h"

#include "ui/base/AllowChangeGuard.h"

#include <QStringDecoder>

EncodingsPopupMenu::EncodingsPopupMenu(QWidget *parent)
    : ExtdPopupMenu(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &EncodingsPopupMenu::Event_Change);
}

const QList<QByteArray> &EncodingsPopupMenu::PlatformEncodings()
{
    // A function-local static: the filtering runs on the first call only, and every later call
    // returns the same list.
    static const QList<QByteArray> encodings = [] {
        // Candidates by IANA (or common MIME) name; only those the decoders of this build
        // accept become rows, so every row's lookup succeeds.
        static const char *const candidates[] = {
            "UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "UTF-32", "UTF-32BE", "UTF-32LE", "UTF-7",
            "US-ASCII",
            "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
            "ISO-8859-7", "ISO-8859-8", "ISO-8859-8-I", "ISO-8859-9", "ISO-8859-10", "ISO-8859-11",
            "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16",
            "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
            "windows-1255", "windows-1256", "windows-1257", "windows-1258", "windows-874",
            "macintosh", "x-mac-centraleurroman", "x-mac-cyrillic", "x-mac-greek", "x-mac-turkish",
            "x-mac-croatian", "x-mac-icelandic", "x-mac-romanian", "x-mac-ukrainian",
            "x-mac-japanese", "x-mac-chinesetrad", "x-mac-chinesesimp", "x-mac-korean",
            "x-mac-arabic", "x-mac-hebrew", "x-mac-thai",
            "KOI8-R", "KOI8-U",
            "Shift_JIS", "EUC-JP", "ISO-2022-JP", "ISO-2022-JP-2",
            "EUC-KR", "ISO-2022-KR",
            "GB2312", "GBK", "GB18030", "HZ-GB-2312", "ISO-2022-CN",
            "Big5", "Big5-HKSCS", "EUC-TW",
            "TIS-620",
            "IBM437", "IBM737", "IBM775", "IBM850", "IBM852", "IBM855", "IBM857", "IBM860",
            "IBM861", "IBM862", "IBM863", "IBM864", "IBM865", "IBM866", "IBM869",
        };
        QList<QByteArray> accepted;
        for (const char *name : candidates) {
            // A name this build's decoders reject is dropped, so the list can be shorter than the
            // candidates, or even empty.
            if (QStringDecoder(name).isValid())
                accepted.append(QByteArray(name));
        }
        return accepted;
    }();
    return encodings;
}

void EncodingsPopupMenu::Event_Open()
{
    // The flag is set before the rows are built, so a second call, from showEvent or from the
    // host, returns at once.
    if (pOpened)
        return;
    pOpened = true;
    {
        // The guard spans both the rebuild and the first selection, and it ends before Open is
        // raised.
        AllowChangeGuard guard;
        BuildEncodingMenu();
        // With no accepted encodings there are no rows, and -1 leaves nothing selected.
        setCurrentIndex(count() > 0 ? 0 : -1);
    }
    emit Open();
}

void EncodingsPopupMenu::Event_Change()
{
    emit Change();
}

QByteArray EncodingsPopupMenu::GetSelectedEncoding() const
{
    // The decoder is checked again so that a name the build does not accept comes back empty, the
    // same as no selection.
    const QByteArray name = Text().toLatin1();
    if (name.isEmpty() || !QStringDecoder(name.constData()).isValid())
        return QByteArray();
    return name;
}

void EncodingsPopupMenu::SetSelectedEncoding(const QVariant &value)
{
    const QString wanted = value.toString();
    const QList<QByteArray> &encodings = PlatformEncodings();
    for (int row = 0; row < encodings.size(); ++row) {
        // Compared ignoring case, so "utf-8" selects the row "UTF-8", which is row 0 when that
        // name is accepted.
        if (QString::fromLatin1(encodings[row]).compare(wanted, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(row);
            return;
        }
    }
    // No match falls back to row 0, or to -1 when the list has no rows.
    setCurrentIndex(count() > 0 ? 0 : -1);
}

void EncodingsPopupMenu::showEvent(QShowEvent *event)
{
    // The rows are built before the base class shows the widget, so the first drawing already has
    // them.
    Event_Open();
    ExtdPopupMenu::showEvent(event);
}

void EncodingsPopupMenu::BuildEncodingMenu()
{
    DeleteAllRows();
    for (const QByteArray &name : PlatformEncodings())
        AddRow(QString::fromLatin1(name));
}
