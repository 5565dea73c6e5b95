#pragma once

#include "ui/undo/UndoData.h"

#include <QString>

// One recorded edit: what it took away (old data at the old position) and what it put in
// (new data at the new position). Positions mean what the recording editor means by them.
class UndoDetails {
public:
    UndoDetails(const QString &action, int origSelPara, int origSelStart, const UndoData &origData,
                int newSelPara, int newSelStart, const UndoData &newData);

    QString GetAction() const { return pAction; }
    void SetAction(const QString &action) { pAction = action; }
    UndoData GetOrigData() const { return pOrigData; }
    void SetOrigData(const UndoData &data) { pOrigData = data; }
    int GetOrigSelPara() const { return pOrigSelPara; }
    void SetOrigSelPara(int para) { pOrigSelPara = para; }
    int GetOrigSelStart() const { return pOrigSelStart; }
    void SetOrigSelStart(int start) { pOrigSelStart = start; }
    UndoData GetNewData() const { return pNewData; }
    // New data is set as plain text.
    void SetNewData(const QString &text) { pNewData = UndoData(text); }
    int GetNewSelPara() const { return pNewSelPara; }
    void SetNewSelPara(int para) { pNewSelPara = para; }
    int GetNewSelStart() const { return pNewSelStart; }
    void SetNewSelStart(int start) { pNewSelStart = start; }

private:
    UndoData pOrigData;
    int pOrigSelPara = 0;
    QString pAction;
    UndoData pNewData;
    int pOrigSelStart = 0;
    int pNewSelPara = 0;
    int pNewSelStart = 0;
};
