#pragma once

#include <QList>
#include <QString>
#include <optional>

// The one reader of ODBC connection texts ("DSN=office;UID=anne;PWD=..."): their entries, the data
// source they name, and the password entry ("PWD=" or "PASSWORD="). A connection text that is
// stored or handed around keeps the password entry with an empty value; the password itself
// lives in the secret store under SecretKey of that text.
class ODBCConnectionText {
public:
    // One "name=value" entry: the name as written, blanks aside, and where its value lies.
    struct Entry {
        QString name;
        qsizetype start = 0;
        qsizetype length = 0;
    };
    // The entries in their order. A value may be braced ("{a;b}}c}") and then holds ";" and
    // doubled "}"; a piece without "=" is no entry.
    static QList<Entry> Entries(const QString &text);
    // The value of the first entry of that name (in any letter case), blanks and braces taken
    // off; none when the text has no such entry.
    static std::optional<QString> Value(const QString &text, const QString &name);
    // The data source the text names ("DSN="); empty when it names none.
    static QString DataSourceName(const QString &text);
    // The text the data-source chooser gives: "DSN=" and the name, then an empty "PWD=" when the
    // data source's password is in the secret store (or may be: the connect then tells).
    static QString OfDataSource(const QString &name, bool passwordInStore);
    // The data source of a text that is the chooser's text of one whose password is in the
    // secret store ("DSN=", the name, an empty "PWD=" and nothing else); empty for any other.
    static QString DataSourceWithStoredPassword(const QString &text);

    // Where the value of the password entry lies, as it stands in the text (blanks and braces
    // and all). False when the text has no password entry.
    static bool PasswordSpan(const QString &text, qsizetype &start, qsizetype &length);
    // The text with the password entry's value emptied; the value, as it stands in the text
    // (braces and all), goes to secret when given.
    static QString WithoutPassword(const QString &text, QString *secret = nullptr);
    // Whether the text has a password entry whose value is empty: the mark of a password kept
    // in the secret store.
    static bool HasEmptyPassword(const QString &text);
    // The text with the value put into its empty password entry; an empty value takes the entry
    // out, so that nothing overrides a password the data source's own settings hold (an empty
    // entry would: psqlODBC and MariaDB's driver then send none).
    static QString WithPassword(const QString &text, const QString &secret);
    // A password as an entry's value: braced where ";", braces or outer blanks would
    // otherwise end or change it.
    static QString Braced(const QString &password);
    // The secret store's key of the password of a text without its password.
    static QString SecretKey(const QString &textWithoutPassword);
};
