/*
 * Holds one undo record: its action name, and its old and new data with their paragraph and start
 * positions. The constructor only copies them in.
 */
#include "ui/undo/UndoDetails.h"

UndoDetails::UndoDetails(const QString &action, int origSelPara, int origSelStart, const UndoData &origData,
                         int newSelPara, int newSelStart, const UndoData &newData)
    : pOrigData(origData),
      pOrigSelPara(origSelPara),
      pAction(action),
      pNewData(newData),
      pOrigSelStart(origSelStart),
      pNewSelPara(newSelPara),
      pNewSelStart(newSelStart)
{
}
