#pragma once

#include "TestSupport.h"
#include "common/Globals.h"
#include "ui/richtext/TextEditor.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

// Everything a letter shows: its text, its style runs as bytes and its alignments.
struct LetterState {
    QString Text;
    QByteArray Styles;
    QString Alignments;
    bool operator==(const LetterState &other) const
    {
        return Text == other.Text && Styles == other.Styles && Alignments == other.Alignments;
    }
};

inline std::ostream &operator<<(std::ostream &out, const LetterState &state)
{
    return out << '"' << state.Text.toStdString() << "\" " << state.Styles.toHex().toStdString() << ' '
               << state.Alignments.toStdString();
}

// An editor in a shown window with the focus, opened as its window shows it, and with
// gAllowChange set as it is once a window has loaded.
template <typename Editor>
struct RichTextHost {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Editor *editor = new Editor(window.get());
    int textChanged = 0;
    int selChanged = 0;
    bool savedAllowChange = gAllowChange;

    explicit RichTextHost(const QString &text = QString(), QSize size = QSize(400, 200))
    {
        gAllowChange = true;
        QObject::connect(editor, &TextEditor::TextChanged, editor, [this] { ++textChanged; });
        QObject::connect(editor, &TextEditor::SelChanged, editor, [this] { ++selChanged; });
        editor->setGeometry(0, 0, size.width(), size.height());
        window->resize(size.width() + 20, size.height() + 20);
        window->show();
        window->activateWindow();
        editor->setFocus();
        QApplication::processEvents();
        if (!text.isNull())
            editor->Initialise(text);
    }
    ~RichTextHost() { gAllowChange = savedAllowChange; }

    LetterState State() const { return {editor->GetText(), editor->GetStyleData(), editor->GetAlignments()}; }

    // Gives length characters from start a style, as the template window's toolbar does.
    void Style(int start, int length, const std::function<void(QTextCharFormat &)> &change)
    {
        QTextCursor cursor(editor->document());
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        change(format);
        cursor.mergeCharFormat(format);
    }

    // The point in the viewport where the character at position begins.
    QPoint PointOf(int position) const
    {
        QTextCursor cursor(editor->document());
        cursor.setPosition(position);
        return editor->cursorRect(cursor).center() + QPoint(1, 0);
    }

    // A drag entering at one point, moving to another and dropped there.
    void Drop(QMimeData &item, int at, Qt::DropAction action = Qt::CopyAction)
    {
        QWidget *target = editor->viewport();
        const QPoint point = PointOf(at);
        QDragEnterEvent enter(point, action, &item, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(point, action, &item, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(point, action, &item, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    void Keys(const QString &text) { QTest::keyClicks(editor, text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(editor, key, modifiers); }
    void Undo() { editor->_EditUndo_Action(); }
};
