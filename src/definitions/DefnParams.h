#pragma once

#include "definitions/DefnValue.h"
#include "platform/Dictionary.h"
#include "platform/SecretStore.h"

#include <QString>
#include <memory>

class ActionStatusControl;
class Definition;
class ProcessObject;

// A named parameter group of a scanning definition: keys matched without regard to case, kept
// in the order first stored, each holding a text or a nested group. The base of the nine group
// classes, which add their defaults, key migration, checks and factories.
class DefnParams {
public:
    // The root group of a definition, named "Current".
    DefnParams();
    explicit DefnParams(const QString &name);
    virtual ~DefnParams() = default;
    DefnParams(const DefnParams &) = delete;
    DefnParams &operator=(const DefnParams &) = delete;

    // No value when the key is absent; never adds the key.
    virtual DefnValue GetAttribute(const QString &key) const;
    // No value removes the key; otherwise replaces the value of a key equal without regard to case.
    virtual void SetAttribute(const QString &key, const DefnValue &value);
    // The group's own dictionary, not a copy.
    virtual Dictionary<DefnValue> &GetDictionary();
    virtual QString GetParamName() const;
    virtual int Count() const;
    // The key at index (0 to Count() - 1); throws OutOfBoundsException outside that range.
    virtual QString Key(int index) const;
    virtual bool HasKey(const QString &key) const;
    virtual void Clear();
    virtual void Remove(const QString &key);
    // A new object doing the group's work in a run, or nullptr when the group has none.
    virtual std::shared_ptr<ProcessObject> GetProcessObject(ActionStatusControl *statusControl);
    virtual void Terminate();
    // Migrates keys of earlier versions; the definition file calls it once the group is read.
    virtual void Normalise();
    void Validate();
    // Appends one message per fault to the error collector; never throws for a fault.
    virtual void Validate(Definition *definition);
    // False in the base, even for the group itself.
    virtual bool Equals(const DefnParams *other) const;

    // What the definition file keeps of one value.
    struct FileValue {
        QString text;
        // The text is still the secret (no secret service took it): the file is kept from
        // other users.
        bool secretInFile = false;
        // A value element of its own, written after the value's, that records whether its
        // secret went to the secret store, so that reading knows instead of guessing. None
        // when recordKey is empty.
        QString recordKey = {};
        QString record = {};
    };
    // The text is the value itself, but for a group that holds a secret in the secret store.
    virtual FileValue valueForFile(const QString &key, const QString &value) const;
    // Called by the definition file after Normalise, once the group has been read: a group
    // puts back the values it keeps outside the file.
    virtual void restoreFromFile();

protected:
    // The file's record, under recordKey, of whether a secret went to the secret store: taken
    // out of the group as it is read (it speaks of the file read only), and its text for a save.
    SecretStore::Record TakeSecretRecord(const QString &recordKey);
    static QString SecretRecordText(bool inStore);

    Dictionary<DefnValue> pAttribute;

private:
    QString pParamName;
};
