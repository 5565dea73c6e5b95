#pragma once

#include <QString>

class FindDetails;

// What a searchable editor offers the find window and its own Find menu commands.
class IFindControl {
public:
    virtual ~IFindControl() = default;
    // Selects the next occurrence of the target text (FindDetails::Search); with none, keeps
    // the selection it had and beeps.
    virtual void FindText() = 0;
    // The editor's own settings, the same object on every call.
    virtual FindDetails *GetFindDetails() = 0;
    // Replaces every occurrence in the whole text, from the start, without wrapping.
    virtual void ReplaceAllText() = 0;
    // Replaces the selection, whatever it holds, then does what FindText does.
    virtual void ReplaceFindText() = 0;
    virtual QString GetSelText() = 0;
    virtual bool IsReadOnly() = 0;
    // Stores the text as the target text, then does what FindText does.
    virtual void Locate(const QString &text) = 0;
};
