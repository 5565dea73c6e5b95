#pragma once

#include "ui/richtext/TextEditor.h"

class QMenu;

// The letter editor of the notification template: a styled text editor in which variable,
// field, script, image and attachment references are units of text. A caret or selection
// that falls into a reference takes in the whole of it, Backspace and Delete remove it whole,
// and dropped text cannot land inside one; only a name's index between "[" and "]" and a
// script's arguments between "(" and ")" are edited as ordinary text. References come in by
// SetReference: from the template window's name lists, from names and files dropped on the
// editor, and from its contextual menu.
class ReferenceTextEditor : public TextEditor {
    Q_OBJECT
public:
    using TextEditor::TextEditor;

    // Inserts a reference of kind "AT", "IM", "DA" or "SC" (letter case ignored) as one
    // "Paste" step; mode 2 puts a "DA" reference at the end of the argument list of the script
    // reference under the drop point.
    void SetReference(const QString &text, const QString &kind, int mode);
    bool AllowDrop(int position) override;

    // The character position under the pointer at the last drag-over.
    int DropPoint() const { return pDropPoint; }

    // Texts of the file questions.
    static inline const QString kImageExtensions = QStringLiteral("JFIF,JPE,JPEG,JPG,IEF,PNG,GIF,JFX,TIF,TIFF,PICT");
    static inline const QString kImageQuestion = QStringLiteral(
        "Insert image file as an inline graphic?;You have dragged an image file to the email notification editor. Do "
        "you wish to insert the file as an inline graphic or as an attachment?;Cancel,Attachment,Inline Graphic");
    static inline const QString kImageSizePrompt = QStringLiteral(
        "You have inserted an inline graphic into your template message. Please specify the percentage size that the "
        "graphic is to assume ...");
    static inline const QString kImageSizes = QStringLiteral("100%,75%,50%,30%,20%,10%");
    static inline const QString kImageFileTypes = QStringLiteral("Image/Jpeg;Image/Png;Image/Gif;Image/Tiff;Image/Ief;Image/Pict");
    static inline const QString kAnyFileType = QStringLiteral("special/any");

protected:
    void RaiseSelChange() override;
    void RaiseKeyDown(int code) override;
    void RaiseDropObject(const QMimeData *item) override;
    void RaiseDragOver(const QPoint &point, const QMimeData *item) override;
    // References, with their arguments, are names and paths, not words to check.
    QList<QPair<int, int>> SpellingExclusions(const QString &paragraph) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // 0 no reference, 1 a simple one, 2 a script reference lies around the position.
    int UTPointInReference(int position) const;
    int UTPointInReference(int position, int &start, int &end) const;
    bool UTPointInArgument(int position, int &start, int &end) const;
    bool UTPointInArray(int position, int &start, int &end) const;
    bool UTSelectArgument(int position, int &start, int &length) const;
    void UTHighLightReference(int start, int length);
    void UTPreprocessChar(int position, int length);
    void UTSelectThrough(int start, int end);
    void UTDropFile(const QString &path);
    void UTSetImagePath();
    void UTSetAttachmentPath();
    // The dialog's choice as a file URL; empty when it was cancelled.
    QString UTChooseFile(const QString &fileTypes);
    void UTContextualMenu(const QPoint &globalPoint);

    int pDropPoint = 0;
    int pDropTarget = 0;
};
