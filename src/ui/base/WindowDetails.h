/*
 * A plain value holder: each getter returns what its setter last stored, the numbers start at 0
 * and the strings empty, and nothing here checks or relates the values.
 */
#pragma once

#include <QString>

// The saved place, size and RefCon of one window, filed under the window's identifier.
class WindowDetails {
public:
    // The virtual members let a subclass override any accessor; the reader and the store hold it
    // by value.
    virtual ~WindowDetails() = default;

    virtual QString GetRefCon() const { return pRefCon; }
    virtual QString GetName() const { return pName; }
    virtual qint32 GetLeft() const { return pLeft; }
    virtual qint32 GetTop() const { return pTop; }
    virtual qint32 GetWidth() const { return pWidth; }
    virtual qint32 GetHeight() const { return pHeight; }
    virtual void SetLeft(qint32 left) { pLeft = left; }
    virtual void SetTop(qint32 top) { pTop = top; }
    virtual void SetWidth(qint32 width) { pWidth = width; }
    virtual void SetHeight(qint32 height) { pHeight = height; }
    virtual void SetName(const QString &name) { pName = name; }
    virtual void SetRefCon(const QString &refCon) { pRefCon = refCon; }

private:
    // Sizes are stored as read; GetState applies them only when they lie within the window's
    // limits.
    qint32 pWidth = 0;
    qint32 pHeight = 0;
    qint32 pTop = 0;
    qint32 pLeft = 0;
    QString pRefCon;
    QString pName;
};
