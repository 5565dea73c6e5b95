#pragma once

#include <QString>
#include <functional>

// Passwords in the system's secret store (macOS Keychain, the Secret Service elsewhere),
// under the service "Tillerby". Every call waits for its answer in a local event loop.
// Nothing ever falls back to a plain-text copy: when no secret service answers, writes fail
// and the caller keeps its own stored form in a file restricted with RestrictToOwner.
// While nobody is at the screen (DialogSeam::IsUnattended) no call raises the keyring's unlock
// prompt: what a locked keyring holds cannot be read, and nothing is written into one.
class SecretStore {
public:
    static QString ServiceName();

    // True when a secret service answers.
    static bool IsAvailable();
    // False when the store did not take the secret, also when it did not answer in time (a
    // prompt nobody answered). A write answered after that is undone when its answer comes (the
    // caller has kept the secret elsewhere and recorded so), where the store held nothing under
    // the key before: a key in use may serve others too (the accounts of several definitions).
    static bool Write(const QString &key, const QString &secret);
    // False when the key is unknown or the service does not answer; secret is then emptied.
    static bool Read(const QString &key, QString &secret);
    enum class Lookup {
        Found,       // secret holds what is stored (which may be empty)
        Absent,      // nothing is stored under the key
        Unreadable,  // the service did not give what it holds (locked, refused, no answer in time);
                     // LastError says why
        Unreachable, // no secret service could be reached at all, so nothing is known of what it
                     // holds; LastError says why
    };
    // Read, telling a key that holds nothing from a store that could not give it.
    static Lookup Find(const QString &key, QString &secret);

    // What the file a password was written to records of it.
    enum class Record {
        InStore,    // the password went to the secret store
        NotInStore, // it did not: the file's own value is the password, an empty one included
        None,       // a file written before the record was
    };
    // The record as a file spells it (its own words for the two), case aside; anything else is None.
    static Record RecordFrom(const QString &text, const QString &inStore, const QString &notInStore);
    // Whose password it is, which decides what a store that holds none, or cannot be reached for a
    // value written before the record, means: a mail account's is then not to be had; a data
    // source's is none (its own settings may hold one, or it needs none).
    enum class Owner { MailAccount, DataSource };
    // What a login does with the password.
    enum class Use {
        AsWritten, // the file's own value, an empty one included
        Secret,    // the secret the store gave
        Without,   // none; a refusal is to add that it may be in the store that could not be reached
        Stop,      // no login at all: the store cannot give the password it holds
    };
    struct Answer {
        Use use = Use::AsWritten;
        QString secret;
        // Why the store could not give the password (Stop, Without); never the secret.
        QString reason;
    };
    // Finds the secret of a key as Find does, the reason in reason; tests put a fake here.
    using Finder = std::function<Lookup(const QString &key, QString &secret, QString &reason)>;
    // The one reading of a password kept under the key as its file records it: the store is
    // asked only where the record leaves the answer open.
    static Answer Resolve(const QString &key, Record record, Owner owner, const Finder &find = {});
    // True when the key is gone afterwards (also when it was never there).
    static bool Remove(const QString &key);
    // Takes out a copy the store holds under a key that only one file uses and that records its
    // secret as not in the store (a write answered after the program stopped waiting), where the
    // store gives it up without a prompt; a copy in a locked keyring stays until it is met unlocked.
    static void ForgetStray(const QString &key);
    // How long a call waits for the store's answer; tests shorten it (0: not at all). A value
    // below 0 restores the usual minute, in which a person can answer an unlock prompt.
    static void SetAnswerTime(int milliseconds);
    // Tests learn here of a write answered late: its key, and whether its copy was taken out.
    static void SetLateWriteSeen(std::function<void(const QString &key, bool removed)> seen);
    // Why the last call failed, for messages; it never holds a secret.
    static QString LastError();
    // Why the last Write failed, for the user: first in the user's words (no secret service
    // answered, the keyring is locked, ...), then in brackets the store's own text where it has
    // one. Empty after a write that succeeded.
    static QString LastWriteFailure();

    // Makes the file readable and writeable by its owner only.
    static bool RestrictToOwner(const QString &path);
};
