#pragma once

#include "ui/base/BaseWindow.h"

#include <QString>

class QLabel;
class QMimeData;
class QPushButton;
class QTextEdit;

// "XML Debug Display": shows an XML text that failed to parse as a coloured outline up to the
// fault, with the parser's message in red, and names the file and the file type found in it.
// At most one is open; gXMLWindow holds it meanwhile. A file dropped on it is shown instead.
class XMLWindow : public BaseWindow {
    Q_OBJECT
public:
    XMLWindow();
    ~XMLWindow() override;

    // Makes "Display XML" of the XML-error question open this viewer.
    static void Register();
    // Builds the viewer when none is open, shows the text in it and brings it forward.
    static XMLWindow *Display(const QString &xml, const QString &fileType, const QString &file);

    void Initialise(const QString &xml, const QString &fileType, const QString &file);
    // Reads the file as UTF-8 and shows it with the type "Unknown"; a read failure is reported
    // and leaves the content as it was.
    void Initialise(const QString &file);
    void PrintReport();

    QLabel *FileDetails_ST() const;
    QTextEdit *XML_EF() const;
    QPushButton *Print_PB() const;
    QPushButton *Close_PB() const;

protected:
    void Event_Open() override;
    void Event_Close() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void CreateControls();
    void Close_PB_Action();
    void Print_PB_Action();
    void Event_DropObject(const QMimeData *item);

    QString pFileType;
    QString pFile;
};
