#pragma once

#include <QString>

// Passwords in the system's secret store (macOS Keychain, the Secret Service elsewhere),
// under the service "Tillerby". Every call waits for its answer in a local event loop.
// Nothing ever falls back to a plain-text copy: when no secret service answers, writes fail
// and the caller keeps its own stored form in a file restricted with RestrictToOwner.
class SecretStore {
public:
    static QString ServiceName();

    // True when a secret service answers.
    static bool IsAvailable();
    static bool Write(const QString &key, const QString &secret);
    // False when the key is unknown or the service does not answer; secret is then emptied.
    static bool Read(const QString &key, QString &secret);
    enum class Lookup {
        Found,      // secret holds what is stored (which may be empty)
        Absent,     // nothing is stored under the key
        Unreadable, // no service answered, or it did not give what it holds (locked, refused);
                    // LastError says why
    };
    // Read, telling a key that holds nothing from a store that could not give it.
    static Lookup Find(const QString &key, QString &secret);
    // True when the key is gone afterwards (also when it was never there).
    static bool Remove(const QString &key);
    // Why the last call failed, for messages; it never holds a secret.
    static QString LastError();

    // Makes the file readable and writeable by its owner only.
    static bool RestrictToOwner(const QString &path);
};
