#pragma once

#include <QString>

// The password entry of an ODBC connection text ("PWD=" or "PASSWORD="). A connection text
// that is stored or handed around keeps that entry with an empty value; the password itself
// lives in the secret store under SecretKey of that text.
class ODBCConnectionText {
public:
    // Where the value of the password entry lies; values may be braced ("{a;b}}c}") and then
    // hold ";" and doubled "}". False when the text has no password entry.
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
