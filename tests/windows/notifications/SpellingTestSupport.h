#pragma once

#include "platform/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextEdit>

// For its lifetime the program's spell checker reads the system's en_US dictionary alone,
// whatever the machine's locale and other dictionaries, or, with english false, no dictionary.
struct DictionaryScope {
    explicit DictionaryScope(bool english = true)
    {
        const QDir system(QStringLiteral("/usr/share/hunspell"));
        if (english)
            for (const char *extension : {"aff", "dic"}) {
                const QString name = QStringLiteral("en_US.") + QLatin1String(extension);
                QFile::link(system.filePath(name), QDir(folder.path()).filePath(name));
            }
        SpellChecker::SetDictionaryFolders({folder.path()});
    }
    ~DictionaryScope() { SpellChecker::SetDictionaryFolders(SpellChecker::DefaultDictionaryFolders()); }
    DictionaryScope(const DictionaryScope &) = delete;
    DictionaryScope &operator=(const DictionaryScope &) = delete;

    static bool EnglishInstalled() { return QFileInfo::exists(QStringLiteral("/usr/share/hunspell/en_US.dic")); }

    QTemporaryDir folder;
};

// The words of the editor that carry the spelling mark, a red wave, in order.
inline QStringList MarkedWords(const QTextEdit *editor)
{
    QStringList words;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::WaveUnderline
                && range.format.underlineColor() == QColor(Qt::red))
                words << block.text().mid(range.start, range.length);
    return words;
}
