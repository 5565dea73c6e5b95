#pragma once

#include "common/LeafXmlReader.h"

#include <QHash>
#include <QString>

// A flat reader of the version document: the text of each leaf element by element name
// (names case-blind; of two leaves with one name the later one with text wins).
class DefXmlReader : public LeafXmlReader {
public:
    // The text recorded for the element, or "".
    QString GetParameter(const QString &name) const;

protected:
    void Event_StartDocument() override;
    void Event_Leaf(const QString &name, const QString &text) override;

private:
    QHash<QString, QString> pParameters; // keyed by the lower-case name
};
