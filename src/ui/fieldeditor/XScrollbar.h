#pragma once

#include <QPointer>
#include <QScrollBar>

class FieldEditor;

// The scroll value of one direction of a field: forwarded to the host's scroll bar, or held and
// clamped here when the field has none.
class XScrollbar {
public:
    XScrollbar(QScrollBar *scrollbar, FieldEditor *parent);
    XScrollbar(const XScrollbar &) = delete;
    XScrollbar &operator=(const XScrollbar &) = delete;

    int Value() const;
    void SetValue(int v);
    int Maximum() const;
    void SetMaximum(int v);
    int Minimum() const;
    void SetMinimum(int v);
    int LineStep() const;
    void SetLineStep(int v);
    int PageStep() const;
    void SetPageStep(int v);
    bool Enabled() const;
    void SetEnabled(bool v);
    int OriginalMaximum() const { return mOriginalmaximum; }
    void SetOriginalMaximum(int v) { mOriginalmaximum = v; }

private:
    QPointer<QScrollBar> pScrollbar;
    FieldEditor *pParent = nullptr;
    int mValue = 0;
    int mMaximum = 0;
    int mMinimum = 0;
    int mLinestep = 0;
    int mPagestep = 0;
    bool mEnabled = false;
    int mOriginalmaximum = 0;
};
