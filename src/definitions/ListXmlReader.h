#pragma once

#include "common/LeafXmlReader.h"

#include <QString>

// Reads a list file of the definitions folder (the processing list or the display order): the
// text of every element that holds text and no element, in document order, joined with ",".
// Neither the root's name nor the element names are checked. One reader serves one parse.
class ListXmlReader : public LeafXmlReader {
public:
    // The names found, joined with ",".
    QString GetList() const;

protected:
    void Event_Leaf(const QString &name, const QString &text) override;

private:
    QString pList;
};
