#pragma once

#include <QLabel>
#include <QString>

// A label that holds a chosen file or folder, shows its name (grey, or red once the item cannot
// be found) and turns it into a one-line file descriptor: the name, a tab, and the item's save
// information or, for an item that was not found, the marker "??\/|/\/??".
//
// The save information is the item's absolute path, or "~/" and its path relative to the
// user's home folder; anything else finds no item.
class FileStaticText : public QLabel {
    Q_OBJECT
public:
    static const QString kNotFoundMarker;
    // The item that a descriptor's save information names (whether or not it exists), or empty.
    static QString FolderItemFor(const QString &saveInfo);

    explicit FileStaticText(QWidget *parent = nullptr);

    // None of the three changes the held item or name.
    virtual void RedText(const QString &text);
    virtual void BlackText(const QString &text);
    // Shows "< text >".
    virtual void GreyText(const QString &text);

    // The held item when it still exists, else empty.
    virtual QString GetFile();
    virtual QString GetFileDescriptor();
    virtual void SetFileDescriptor(const QString &descriptor, bool showKind);
    virtual void DisplayFileName(bool showKind);
    // An empty file holds none (and clears the help tag).
    virtual void SetFile(const QString &file, bool showKind);
    // The held item's current name, whether or not it still exists; empty when none is held.
    virtual QString GetFileName();
    virtual bool GetFileDirectory();
    virtual QString GetRelativeFileDescriptor();

protected:
    virtual void Event_MouseEnter();

    void enterEvent(QEnterEvent *event) override;

private:
    QString Descriptor(bool relativeToHome);
    void ShowNotLocated(const QString &name);

    QString pFile;
    QString pFileName;
};
