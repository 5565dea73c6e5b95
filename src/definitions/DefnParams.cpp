/*
 * Keeps a named group of definition values in a Dictionary keyed by text, named "Current" when no
 * name is given. SetAttribute removes the key for a nil value instead of storing it. Most
 * remaining hooks here do nothing or give neutral answers: no process object, no equality, file
 * values unchanged.
 */
#include "definitions/DefnParams.h"

#include "definitions/ProcessObject.h"
#include "platform/RuntimeException.h"

DefnParams::DefnParams() : pParamName(QStringLiteral("Current")) {}

DefnParams::DefnParams(const QString &name) : pParamName(name) {}

DefnValue DefnParams::GetAttribute(const QString &key) const
{
    // A missing key gives a default-constructed DefnValue rather than an error.
    return pAttribute.Lookup(key, DefnValue());
}

void DefnParams::SetAttribute(const QString &key, const DefnValue &value)
{
    if (value.IsNil())
        pAttribute.Remove(key);
    else
        pAttribute.Value(key, value);
}

Dictionary<DefnValue> &DefnParams::GetDictionary()
{
    return pAttribute;
}

QString DefnParams::GetParamName() const
{
    return pParamName;
}

int DefnParams::Count() const
{
    return pAttribute.Count();
}

QString DefnParams::Key(int index) const
{
    // Any index outside 0 to Count()-1 throws OutOfBoundsException naming the index and the group.
    // Keys come in the order the dictionary lists them.
    if (index < 0 || index >= pAttribute.Count())
        throw OutOfBoundsException(QStringLiteral("No key at index %1 of the group \"%2\"").arg(index).arg(pParamName));
    return pAttribute.Keys().at(index);
}

bool DefnParams::HasKey(const QString &key) const
{
    return pAttribute.HasKey(key);
}

void DefnParams::Clear()
{
    pAttribute.Clear();
}

void DefnParams::Remove(const QString &key)
{
    pAttribute.Remove(key);
}

std::shared_ptr<ProcessObject> DefnParams::GetProcessObject(ActionStatusControl *statusControl)
{
    Q_UNUSED(statusControl);
    return nullptr;
}

void DefnParams::Terminate() {}

void DefnParams::Normalise() {}

void DefnParams::Validate()
{
    // Delegates with no definition attached.
    Validate(nullptr);
}

void DefnParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
}

bool DefnParams::Equals(const DefnParams *other) const
{
    Q_UNUSED(other);
    return false;
}

DefnParams::FileValue DefnParams::valueForFile(const QString &key, const QString &value) const
{
    Q_UNUSED(key);
    return {value};
}

void DefnParams::restoreFromFile() {}

// The record is read, then its key is removed from the group, so a second call finds nothing under
// that key. Its text is parsed with "true" and "false" as the in-store markers.
SecretStore::Record DefnParams::TakeSecretRecord(const QString &recordKey)
{
    const QString record = GetAttribute(recordKey).ToString();
    Remove(recordKey);
    return SecretStore::RecordFrom(record, SecretRecordText(true), SecretRecordText(false));
}

QString DefnParams::SecretRecordText(bool inStore)
{
    return inStore ? QStringLiteral("true") : QStringLiteral("false");
}
