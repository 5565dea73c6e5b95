#pragma once

#include "common/LeafXmlReader.h"
#include "platform/Dictionary.h"

// Fills the preferences from their file: every innermost element with text becomes a key and its
// text the value, whatever its depth; the root and the envelope are not looked at.
class PrefXmlReader : public LeafXmlReader {
public:
    // The dictionary is filled in place, not copied.
    void Initialise(Dictionary<QString> &preferences);

protected:
    void Event_Leaf(const QString &name, const QString &text) override;

private:
    Dictionary<QString> *pPreference = nullptr;
};
