/*
 * Shared setup for the field editor tests. TestFieldEditor re-exports protected operations and
 * line-model fields of FieldEditor so that tests can call and inspect them directly. FixtureRules
 * points the TILLERBY_RESOURCES environment variable at the fixture folder for its lifetime and
 * restores the old value afterwards. EditorHost builds a shown window holding one field: it
 * applies fixed font, colours and margins, then the test's settings, then optional scroll bars. It
 * wires Open to Initialise and counts the TextChanged and SelChanged signals.
 */
#pragma once

#include "TestSupport.h"
#include "ui/fieldeditor/Cursor.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>

// A field that lets the tests reach its internal operations and line model.
class TestFieldEditor : public FieldEditor {
public:
    using FieldEditor::AllowSelectionContraction;
    using FieldEditor::BuildSelectionPolygon;
    using FieldEditor::BuildSelectionPolygonArray;
    using FieldEditor::UTDeleteText;
    using FieldEditor::UTDrawPrintPage;
    using FieldEditor::UTGetSelectionPoint;
    using FieldEditor::UTLineChanged;
    using FieldEditor::UTLineInsert;
    using FieldEditor::UTLineRemove;
    using FieldEditor::UTPasteText;
    using FieldEditor::UTScrollToCursor;
    using FieldEditor::UTSelectionAdjust;
    using FieldEditor::UTSelectionSet;
    using FieldEditor::UTWidthString;
    using FieldEditor::pLastChar;
    using FieldEditor::pLastLine;
    using FieldEditor::pLinePolygons;
    using FieldEditor::pLineStyles;
    using FieldEditor::pLineText;
    using FieldEditor::pSelChanged;
    using FieldEditor::pSelEndChar;
    using FieldEditor::pSelEndLine;
    using FieldEditor::pSelPolygon;
    using FieldEditor::pSelStrChar;
    using FieldEditor::pSelStrLine;
    using FieldEditor::pDragLine;
    using FieldEditor::pDragChar;
    using FieldEditor::pLastMouseDownTicks;
    using FieldEditor::Ticks;

    // Optional hook used by AllowSelectionContraction; while it is empty, every contraction is
    // allowed.
    std::function<bool(int, int)> contraction;
    bool AllowSelectionContraction(int line, int character) override
    {
        return contraction ? contraction(line, character) : true;
    }
    // pLineText can hold more entries than lines in use, so only the first LastLineNo() + 1 are
    // returned.
    QStringList lines() const { return pLineText.mid(0, LastLineNo() + 1); }
    // Order: start line, start character, end line, end character.
    QList<int> selection() const { return {pSelStrLine, pSelStrChar, pSelEndLine, pSelEndChar}; }
};

// Rule files are read from the fixture folder while one of these lives: one for blocks, an
// empty-matching alternative and a kind that no rule defines.
class FixtureRules {
public:
    // Saves the current value before pointing rule lookup at the fixture folder.
    FixtureRules() : pOld(qgetenv("TILLERBY_RESOURCES"))
    {
        qputenv("TILLERBY_RESOURCES", QFile::encodeName(TestSupport::FixturePath(QStringLiteral("ui/fieldeditor/Resources"))));
    }
    // Puts back the value saved at construction.
    ~FixtureRules() { qputenv("TILLERBY_RESOURCES", pOld); }
    // Copying is deleted so that exactly one object restores the saved value.
    FixtureRules(const FixtureRules &) = delete;
    FixtureRules &operator=(const FixtureRules &) = delete;

private:
    QByteArray pOld;
};

// A field set up as a host window does it: settings first, Initialise from the Open event.
struct EditorHost {
    // The window is the editor's parent once the constructor runs, so destroying the window also
    // deletes the editor.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TestFieldEditor *editor = new TestFieldEditor;
    // Both stay null unless scrollBars is true, and Initialise then receives nulls.
    QScrollBar *vertical = nullptr;
    QScrollBar *horizontal = nullptr;
    int textChanged = 0;
    int selChanged = 0;

    explicit EditorHost(const std::function<void(TestFieldEditor &)> &settings = {}, QSize size = QSize(300, 100),
                        bool scrollBars = false)
    {
        editor->setParent(window.get());
        editor->SetTextFont(QStringLiteral("DejaVu Sans Mono"));
        editor->SetTextSize(12);
        editor->SetTextColour(QColor(0, 0, 0));
        editor->SetLineColour(QColor(179, 179, 179));
        editor->SetCommentColour(QColor(166, 0, 0));
        editor->SetKeywordColour(QColor(0, 64, 128));
        editor->SetTopMarginWidth(3);
        editor->SetLeftMarginWidth(3);
        // The settings run after the defaults so that they can override them, and before the
        // window is shown.
        if (settings)
            settings(*editor);
        if (scrollBars) {
            vertical = new QScrollBar(Qt::Vertical, window.get());
            horizontal = new QScrollBar(Qt::Horizontal, window.get());
            // Moving either scroll bar repaints the field.
            QObject::connect(vertical, &QScrollBar::valueChanged, editor, [this] { editor->Repaint(true); });
            QObject::connect(horizontal, &QScrollBar::valueChanged, editor, [this] { editor->Repaint(true); });
        }
        // Connected before show(), so Initialise is in place by the time the field emits Open.
        QObject::connect(editor, &FieldEditor::Open, editor, [this] { editor->Initialise(vertical, horizontal); });
        QObject::connect(editor, &FieldEditor::TextChanged, editor, [this] { ++textChanged; });
        QObject::connect(editor, &FieldEditor::SelChanged, editor, [this] { ++selChanged; });
        editor->setGeometry(0, 0, size.width(), size.height());
        window->resize(size.width() + 20, size.height() + 20);
        window->show();
        window->activateWindow();
        editor->setFocus();
        // Lets the pending show and focus events run before the test starts.
        QApplication::processEvents();
    }

    // Runs pending paints so the page buffer shows the field's state.
    QImage paint()
    {
        // repaint() paints at once, so the page buffer is current when it is returned.
        editor->repaint();
        return editor->PageBuffer();
    }
};
