#pragma once

#include "common/XMLFileEnvelope.h"

#include <QPointer>
#include <QString>

class FieldEditor;
class QLabel;
class QProgressBar;

// Turns one processing report into the text of the report pane: labelled lines, blank lines
// and the style markers Chr(3) (headings), Chr(4) (errors, cancellations) and Chr(5)
// (warnings) at the front of a line. It drives the window's progress bar while it reads and
// hands the pane the whole text in one call at the end.
class ReportXMLReader : public XmlReader {
public:
    // expected: the pieces of the text cut at "<Transaction" (one more than the transactions).
    void Initialise(FieldEditor *pane, QProgressBar *progress, QLabel *message, qint32 expected);

    // The text built so far (all of it once the parse has ended).
    QString ReportText() const { return pReportText; }

protected:
    void Event_StartDocument() override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;
    void Event_EndDocument() override;

private:
    void UTProgressStep();

    QString pCurrentData;
    QPointer<FieldEditor> pControl;
    QPointer<QProgressBar> pProgress;
    qint32 pTransactions = 0;
    double pInterval = 0;
    qint32 pProgressValue = 0;
    QPointer<QLabel> pMessage;
    QString pReportText;
};
