#pragma once

#include "ui/fieldeditor/DragTimer.h"
#include "ui/fieldeditor/LineDetails.h"
#include "ui/fieldeditor/Polygon.h"
#include "ui/undo/IFindControl.h"
#include "ui/undo/IUndoControl.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

class Cursor;
class FindDetails;
class PreprocessDetails;
class UndoController;
class UndoDetails;
class XScrollbar;
class QScrollBar;
class QTimer;

class QMimeData;
class QMenu;
class QAction;

// The program's own text field: a one-line entry, a password field, a multi-line editor, a
// read-only viewer or a syntax-coloured script editor, told apart only by the settings its host
// writes before the field opens. It keeps its text as lines with style runs and paints them
// itself into a page buffer.
//
// The class's work is split by concern: FieldEditor.cpp (properties, life cycle, events),
// FieldEditorModel.cpp (lines and loading), FieldEditorPaint.cpp (painting and measuring),
// FieldEditorScroll.cpp, FieldEditorCaret.cpp, FieldEditorSelection.cpp, FieldEditorKeys.cpp,
// FieldEditorEdit.cpp (splicing, clipboard, undo), FieldEditorStyle.cpp (colouring).
class FieldEditor : public QWidget, public IDragTimer, public IUndoControl, public IFindControl {
    Q_OBJECT
public:
    explicit FieldEditor(QWidget *parent = nullptr);
    ~FieldEditor() override;
    FieldEditor(const FieldEditor &) = delete;
    FieldEditor &operator=(const FieldEditor &) = delete;

    // Life cycle. The host writes the settings, lets the field open, and calls Initialise from
    // its Open handler.
    void Event_Open();
    virtual void Initialise(QScrollBar *vertical, QScrollBar *horizontal);
    void Event_Close();

    // Properties.
    QColor KeywordColour() const { return mKeywordcolour; }
    void SetKeywordColour(const QColor &colour);
    QColor CommentColour() const { return mCommentcolour; }
    void SetCommentColour(const QColor &colour);
    QColor LineColour() const { return mLinecolour; }
    void SetLineColour(const QColor &colour);
    QColor TextColour() const { return mTextcolour; }
    void SetTextColour(const QColor &colour);
    int LeftMarginWidth() const { return mLeftmarginwidth; }
    void SetLeftMarginWidth(int pixels) { mLeftmarginwidth = pixels; }
    int TopMarginWidth() const { return mTopmarginwidth; }
    void SetTopMarginWidth(int pixels) { mTopmarginwidth = pixels; }
    QString TextFont() const { return mTextfont; }
    void SetTextFont(const QString &name);
    int TextSize() const { return mTextsize; }
    void SetTextSize(int points);
    QString Text();
    void SetText(const QString &text);
    int SelStart() const;
    void SetSelStart(int offset);
    int SelLength() const;
    void SetSelLength(int count);
    int SelStartLine() const { return pSelStrLine; }
    void SetSelStartLine(int line);
    QString SelText() const { return UTSelectionText(); }
    void SetSelText(const QString &text);
    bool FindEnabled() const { return mFindenabled; }
    void SetFindEnabled(bool on) { mFindenabled = on; }
    int ScrollPosition();
    void SetScrollPosition(int lines);
    bool ReadOnly() const { return mReadonly; }
    void SetReadOnly(bool on) { mReadonly = on; }
    bool MultipleLine() const { return mMultipleline; }
    void SetMultipleLine(bool on) { mMultipleline = on; }
    bool Focus() const { return mFocus; }
    void SetFocus(bool on) { mFocus = on; }
    bool TrimText() const { return mTrimText; }
    void SetTrimText(bool on) { mTrimText = on; }
    QString CodeFormatDetails() const { return mCodeFormatDetails; }
    void SetCodeFormatDetails(const QString &name);
    QString KeywordDetails() const { return mKeywordDetails; }
    void SetKeywordDetails(const QString &name);
    bool HasText();
    // True when the text holds nothing but white space; reads the lines without joining them.
    bool IsBlank() const;
    void SetHasText(bool on) { mHasText = on; }
    bool AllowDisplay() const { return mAllowDisplay; }
    void SetAllowDisplay(bool on) { mAllowDisplay = on; }
    bool Border() const { return mBorder; }
    void SetBorder(bool on) { mBorder = on; }
    bool DragInProgress() const { return mDragInProgress; }
    void SetDragInProgress(bool on) { mDragInProgress = on; }
    bool IgnoreTopBoundary() const { return mIgnoretopboundary; }
    void SetIgnoreTopBoundary(bool on) { mIgnoretopboundary = on; }
    int TabWidth() const { return mTabwidth; }
    void SetTabWidth(int pixels) { mTabwidth = pixels; }
    bool DrawBlockLines() const { return mDrawblocklines; }
    void SetDrawBlockLines(bool on) { mDrawblocklines = on; }
    bool AcceptTabInput() const { return mAccepttabinput; }
    void SetAcceptTabInput(bool on) { mAccepttabinput = on; }
    bool HasSelection() const { return mHasSelection; }
    void SetHasSelection(bool on) { mHasSelection = on; }
    QString TabStops() const { return mTabstops; }
    void SetTabStops(const QString &stops);
    bool Password() const { return mPassword; }
    void SetPassword(bool on) { mPassword = on; }
    bool RemoveInvalidChars() const { return mRemoveInvalidChars; }
    void SetRemoveInvalidChars(bool on) { mRemoveInvalidChars = on; }
    int DropPoint();
    void SetDropPoint(int offset) { mDropPoint = offset; }

    // The settings of a one-line entry of the windows' forms: editable, bordered, 11-point
    // system font in black, 3-pixel margins, no tabs, find, trimming or character removal,
    // and reached by the Tab key. Written before the field opens.
    void SetOneLineEntrySettings();

    // Public operations (each in the file of its concern).
    void Resize();
    void Refresh();
    void Repaint(bool textChanged);
    void SetProgressBar(QProgressBar *bar) { pProgressBar = bar; }
    void SetMarginImage(int line, const QImage &picture);
    void ResetMarginImages();
    void DefaultFontAndSize(const QString &fontName, int size);
    int LineNumAtCharPos(int position) const;
    void SelectLines(int firstLine, int lastLine);
    bool CurrentLineRangeContains(int line) const;
    void SelectAll();
    int CharPosAtXY(int x, int y);
    QString Line(int line) const;
    void SetLineSelection(int startLine, int startChar, int endLine, int endChar);
    void SetLineSelection(int line, int startChar, int length);

    // Find and replace (FieldEditorFind.cpp).
    void FindText() override;
    FindDetails *GetFindDetails() override { return pFindDetails.get(); }
    void ReplaceAllText() override;
    void ReplaceFindText() override;
    QString GetSelText() override { return UTSelectionText(); }
    bool IsReadOnly() override { return mReadonly; }
    void Locate(const QString &text) override;

    // Menus (FieldEditorMenus.cpp).
    virtual void Event_EnableMenuItems();
    virtual bool Event_ConstructContextualMenu(QMenu *base, int x, int y);
    virtual bool Event_ContextualMenuAction(QAction *hitItem);
    virtual bool _EditSelectAll_Action();
    virtual bool _FindFind_Action();
    virtual bool _FindNext_Action();
    virtual bool _FindReplaceFind_Action();
    virtual bool _FindReplaceAll_Action();
    void SetMenuOption(const QString &name);

    // Printing (FieldEditorPrint.cpp).
    virtual void Print(const QString &leftHeader, const QString &rightHeader, bool footer);

    // Editing (FieldEditorEdit.cpp).
    void UndoAction(const UndoDetails &record) override;
    virtual void InsertText(QString text, int advance);
    virtual void HDPaste(const QString &text);
    virtual bool _EditUndo_Action();
    virtual bool _EditCut_Action();
    virtual bool _EditCopy_Action();
    virtual bool _EditPaste_Action();
    virtual bool _EditClear_Action();
    UndoController *Undo() const { return pUndo.get(); }

    // Mouse and drag and drop (FieldEditorMouse.cpp, FieldEditorDrag.cpp).
    void IDDragAction(int x, int y) override;
    virtual void HDDropObject(const QString &text, int action);
    virtual bool AllowDrop(int line, int character);
    virtual QString GetDroppedText(const QMimeData *item);
    DragTimer *AutoScrollTimer() const { return pDragTimer; }

    // Read by the caret and by tests.
    const QImage &PageBuffer() const { return pPageBuffer; }
    int LineDepth() const { return pLineDepth; }
    int LastLineNo() const { return pLastLineNo; }
    // The line's record, its runs made first when the load left them for later.
    const LineDetails *LineStyle(int line);
    // True while lines of the last load still wait to be measured in idle time; the widest
    // line, and so the horizontal range, is final once this is false.
    bool LayoutPending() const { return pDeferredLines > 0; }
    int HorizontalScrollValue() const;
    int VerticalScrollValue() const;
    XScrollbar *VertScrollBar() const { return pVertScrollBar.get(); }
    XScrollbar *HorzScrollBar() const { return pHorzScrollBar.get(); }
    Cursor *Caret() const { return pCursor; }
    // The caret changed its pixels: redraw without rebuilding the page.
    void UpdateCaret();

    // Style records built by the colour setters.
    FieldStyleRun pTextStyle;
    FieldStyleRun pKeywordStyle;
    FieldStyleRun pCommentStyle;
    FieldStyleRun pHeadingStyle;
    QVector<int> pTabStops;

signals:
    void Open();
    void DropObject(const QMimeData *item, int action);
    void Close();
    void EnableMenuItems();
    void ConstructContextualMenu(QMenu *base, int x, int y);
    void ContextualMenuAction(QAction *hitItem);
    void TextChanged();
    void DragOver(int x, int y, const QMimeData *item, int action);
    void GotFocus();
    void SelChanged();
    void KeyDown(const QString &key);
    void LostFocus();

protected:
    // Framework events.
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

    virtual bool Event_KeyDown(const QString &key);
    virtual bool Event_MouseWheel(int x, int y, int deltaX, int deltaY);
    virtual void Event_GotFocus();
    virtual void Event_LostFocus();
    void Event_Activate();
    void Event_Deactivate();
    void Event_Paint(QPainter &g);

    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_MouseDrag(int x, int y);
    virtual void Event_MouseUp(int x, int y);
    virtual void Event_MouseMove(int x, int y);
    virtual void Event_MouseEnter();
    virtual void Event_MouseExit();
    virtual bool Event_DragEnter(const QMimeData *item, int action);
    virtual void Event_DragExit(const QMimeData *item, int action);
    virtual bool Event_DragOver(int x, int y, const QMimeData *item, int action);
    virtual void Event_DropObject(const QMimeData *item, int action);

    // Events raised to the host; a subclass that handles one itself takes it from the host.
    virtual void RaiseSelChanged() { emit SelChanged(); }
    virtual void RaiseKeyDown(const QString &key) { emit KeyDown(key); }
    virtual void RaiseDropObject(const QMimeData *item, int action) { emit DropObject(item, action); }

    bool HDKeyDown(const QString &key);
    bool HDMouseDown(int x, int y);
    void HDMouseDoubleClick(int x, int y);
    void HDMouseDrag(int x, int y);
    void HDMouseUp(int x, int y);
    void HDMouseMove(int x, int y);
    int UTDetermineScrollFactor(int x, int y) const;
    void HDDragOver(int x, int y, const QMimeData *item, int action);
    // Runs the drag of the selected text; returns when it is dropped or cancelled.
    virtual void UTDragOut(QMimeData *item, const QRect &outline);
    // The contextual press and the tick counter of the platform.
    virtual bool IsContextualClick() const { return pContextualClick; }
    static qint64 Ticks();
    void HDGotFocus();
    void HDLostFocus();

    // Text model (FieldEditorModel.cpp).
    void UTSetText();
    void UTLineAppend(const QString &text);
    void UTLineInsert(int index, const QString &text);
    void UTLineRemove(int index);
    void UTLineChanged(int index);

    // Painting and measuring (FieldEditorPaint.cpp).
    void UTSetFontDetails();
    void BuildPageBuffer();
    void UTDrawStyledString(int n, int xOff, int yBottom, int yBase);
    int UTDrawRuns(QPainter &g, const LineDetails &line, int x, int yBase, const QColor &override,
                   QPaintDevice *device);
    int UTWidthString(int line, int count);
    double UTStringWidth(const QString &text, const FieldStyleRun &style);
    int UTNextTab(int x) const;
    QFont UTRunFont(const FieldStyleRun &style) const;

    // Scrolling (FieldEditorScroll.cpp).
    void UTResetVertScrollBar();
    void UTResetHorzScrollBar();
    void UTScrollToCursor(int line, int character);
    void UTScrollToCursorMid(int line, int character);

    // Caret (FieldEditorCaret.cpp).
    void UTCursorStart(int line, int character);
    void UTCursorStop();

    // Selection (FieldEditorSelection.cpp).
    int UTGetSelectionPoint(int x, int y, int &line, int &character);
    void BuildSelectionPolygon(int firstLine, int lastLine);
    bool BuildSelectionPolygonArray(int firstLine, int lastLine);
    void UTSelectionAdjust(int line, int character);
    QString UTSelectionText() const;
    void UTSelectionBoundingRect(int &left, int &top, int &width, int &height) const;
    void UTSelectionSet(int startLine, int startChar, int endLine, int endChar);
    void UTSelectionIncrement(int count);
    void UTMoveSelection(int lines, int characters);
    void HDSelectAll();
    virtual bool AllowSelectionContraction(int line, int character);

    // Splicing (FieldEditorEdit.cpp).
    void UTDeleteSelection();
    void UTPasteText(QString text, int line, int offset);
    void UTDeleteText(const QString &text, int line, int offset);
    void UTRegisterMenuHandlers();
    void HDEnableMenuItems();
    void HDConstructContextualMenu(QMenu *base);
    void HDContextualMenuAction(QAction *hitItem);
    void contextMenuEvent(QContextMenuEvent *event) override;
    int UTDrawPrintPage(QPainter &g, int x, int top, int width, int bodyHeight, int firstLine, int lastLine);
    int UTDrawPrintStyledString(QPainter &g, int line, int x, int yBottom, int yBase);
    bool UTSearchText();
    void UTDisplayFindWindow();
    void HDCopy();
    void HDCut();
    void HDClear();
    void UTRecord(const QString &action, int oldLine, int oldOffset, const QString &oldData,
                  int newLine, int newOffset, const QString &newData);
    void UTUndoReset();

    // Colouring (FieldEditorStyle.cpp).
    void UTPreprocessAllText();
    void UTPreprocessText();
    // With runs false only the block state is worked out: the line's runs wait (Deferred).
    void UTColourLine(int i, int &block, bool runs = true);
    // Makes the runs and widths of the deferred lines among first to last.
    void UTStyleDeferred(int first, int last);
    void UTStyleInIdle();
    void UTFindWidest();
    void UTIndentLine(int i, int &level);
    void UTSetStyleRun(FieldStyleRun &run, const QColor &colour, bool bold, bool italic, bool underline);
    QString UTConvertText(const QString &text) const;
    void UTAppendStyledText(const QString &text, const FieldStyleRun &style, LineDetails &line);
    int UTLineWidth(int i) const;
    void UTWidthChanged(int before, int after);
    void UTEmptyForNewRules();

    // Characters: a caret never stands between the halves of a surrogate pair.
    int UTPreviousCharacter(int line, int offset) const;
    int UTNextCharacter(int line, int offset) const;

    // Line model.
    QStringList pLineText;
    std::vector<std::unique_ptr<LineDetails>> pLineStyles;
    std::vector<std::unique_ptr<Polygon>> pLinePolygons;
    int pLastLineNo = 0;
    int pFirstLineChanged = 0;
    int pLastLineChanged = 0;
    int pMaxLineLength = 0;
    int pLineDepth = 0;
    int pLineTail = 0;
    QImage pPageBuffer;
    QFont pFont;
    std::unique_ptr<QFontMetricsF> pMetrics[4];
    QHash<QString, double> pWidths[4]; // short runs measured, per bold and italic pair
    mutable std::unique_ptr<QFont> pRunFonts[8]; // per bold, italic and underline set
    // The widest line is kept up as lines change; these say when it must be found afresh.
    bool pWidestStale = true;
    // Lines of the last load not yet measured, and where the idle pass goes on.
    int pDeferredLines = 0;
    int pDeferredNext = 0;
    QTimer *pIdleStyleTimer = nullptr;
    int pWidestMargin = 0;
    int pWidestTab = 0;
    bool pInitialised = false;
    bool pOpened = false;
    std::unique_ptr<XScrollbar> pVertScrollBar;
    std::unique_ptr<XScrollbar> pHorzScrollBar;
    Cursor *pCursor = nullptr;
    bool pCaretOnlyUpdate = false;
    bool pFullPaintPending = false;
    bool pInPaint = false;

    // Selection.
    int pSelStrLine = 0;
    int pSelStrChar = 0;
    int pSelEndLine = 0;
    int pSelEndChar = 0;
    QVector<int> pSelPolygon;
    bool pSelChanged = false;
    int pLastLine = 0;
    int pLastChar = 0;
    bool pMouseDownInSelection = false;
    qint64 pLastMouseDownTicks = 0;
    int pDragLine = 0;
    int pDragChar = 0;
    bool pDragInternal = false;
    DragTimer *pDragTimer = nullptr;
    bool pMouseTracking = false;
    bool pContextualClick = false;
    std::unique_ptr<UndoController> pUndo;
    std::unique_ptr<FindDetails> pFindDetails;
    std::unique_ptr<PreprocessDetails> pKeywordDetails;
    std::unique_ptr<PreprocessDetails> pCodeFormatDetails;
    QPointer<QProgressBar> pProgressBar;
    FieldStyleRun pErrorStyle;

    // Backing fields.
    QColor mKeywordcolour = QColor(0, 0, 0);
    QColor mCommentcolour = QColor(0, 0, 0);
    QColor mLinecolour = QColor(0, 0, 0);
    QColor mTextcolour = QColor(0, 0, 0);
    int mLeftmarginwidth = 0;
    int mTopmarginwidth = 0;
    QString mTextfont;
    int mTextsize = 0;
    QString mText;
    bool mFindenabled = false;
    int mScrollposition = 0;
    bool mReadonly = false;
    bool mMultipleline = false;
    bool mFocus = false;
    bool mTrimText = false;
    QString mCodeFormatDetails;
    QString mKeywordDetails;
    bool mHasText = false;
    bool mAllowDisplay = false;
    bool mBorder = false;
    bool mDragInProgress = false;
    bool mIgnoretopboundary = false;
    int mTabwidth = 0;
    bool mDrawblocklines = false;
    bool mAccepttabinput = false;
    bool mHasSelection = false;
    QString mTabstops;
    bool mPassword = false;
    bool mRemoveInvalidChars = false;
    int mDropPoint = 0;
};
