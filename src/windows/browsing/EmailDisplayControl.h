#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>
#include <memory>

class Email;
class FieldEditor;
class QLabel;
class QMimeData;
class QPushButton;
class QScrollBar;
class WindowLayout;

// Renders a message's HTML body with nothing fetched: no script engine exists here, and every
// resource (images, style sheets, local or remote) is refused, so opening a message never tells
// its sender it was read nor reads a file the message names. Links are not followed.
class SafeHtmlView : public QTextBrowser {
public:
    explicit SafeHtmlView(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
    // How many resources the HTML asked for (all refused).
    int RefusedResources() const;
};

// The view's document: a plain one would read a local file that its view refused.
class SafeHtmlDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;
    int Refused = 0;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

// The view of one message that the browsers embed: a caption, five panel buttons (source,
// plain text, HTML, rich text, attachments) and a read-only text field with its scroll bars.
// The HTML panel is also rendered, safely, over the field.
class EmailDisplayControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 740;
    static constexpr int kDesignHeight = 260;
    static constexpr int kPanelCount = 5;

    explicit EmailDisplayControl(QWidget *parent = nullptr);
    ~EmailDisplayControl() override;

    QScrollBar *HorzScroll_SB() const;
    QScrollBar *VertScroll_SB() const;
    FieldEditor *Data_EF() const;
    QPushButton *Content_BB(int index) const;
    QLabel *Caption_ST() const;
    SafeHtmlView *Html_HTML() const;

    void Initialise(std::shared_ptr<Email> email);
    void RemoveTab(int index);
    void Reset();
    void Print();
    bool IsDisplayingEmail();
    // The panel last chosen, -1 before the first.
    int ShownPanel() const { return pPanel; }

    // Makes the control accept drops of the flavour and pass them on as DropObject.
    void AcceptFlavour(const QString &flavour);

    QSize sizeHint() const override { return QSize(kDesignWidth, kDesignHeight); }

signals:
    void DropObject(const QMimeData *item);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateControls();
    void Content_BB_Action(int index);
    void Event_Resized();
    void ChangePanel(int index);
    bool Accepts(const QMimeData *item) const;

    std::shared_ptr<Email> pEmail;
    WindowLayout *pLayout = nullptr;
    QString pFlavour;
    int pPanel = -1;
};
