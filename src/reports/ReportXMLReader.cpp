/*
 * Builds the report pane's text while the parser walks a processing report: start tags write
 * headings and labelled attribute lines, character events gather an element's text, and end tags
 * append that text with a label or a style mark. Each Transaction start moves the progress bar
 * through UTProgressStep, whose step size Initialise sets from the expected count, so Initialise
 * must run before the parse. At the end of the document the pane receives the finished text in one
 * call, the progress display is hidden and the pane takes focus.
 */
#include "reports/ReportXMLReader.h"

#include "common/Globals.h"
#include "platform/CancelException.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QLabel>
#include <QProgressBar>

namespace {
const QString kHeadingMark = QString(QChar(3));
const QString kErrorMark = QString(QChar(4));
const QString kWarningMark = QString(QChar(5));

// Element and attribute names match without regard to case, so "transaction" is handled like
// "Transaction".
bool Is(const QString &name, const char *expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// Gives the first attribute whose name matches, or an empty string, so a missing Date-Written
// leaves a gap in the opening line instead of failing.
QString Value(const QXmlStreamAttributes &attributes, const char *name)
{
    for (const QXmlStreamAttribute &attribute : attributes)
        if (Is(attribute.qualifiedName().toString(), name))
            return attribute.value().toString();
    return QString();
}
}

void ReportXMLReader::Initialise(FieldEditor *pane, QProgressBar *progress, QLabel *message, qint32 expected)
{
    pControl = pane;
    pProgress = progress;
    pMessage = message;
    // The bar ends near 105 after all the transactions: 211 pieces (210 transactions) give 105/211
    // ≈ 0.498 per transaction, and 210 × 0.498 ≈ 104.5, which truncates to 104.
    pInterval = 105.0 / double(expected);
    // Only reports of more than 105 pieces give a step under 1; just those hide the pane and show
    // the bar and message while they parse.
    if (pInterval < 1.0) {
        if (pControl)
            pControl->hide();
        if (pProgress)
            pProgress->show();
        if (pMessage) {
            pMessage->setText(QStringLiteral("Please Wait : Parsing Report ..."));
            pMessage->show();
        }
    }
}

void ReportXMLReader::Event_StartDocument()
{
    pCurrentData.clear();
}

void ReportXMLReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    const QString &eol = kEndOfLine;
    const QString &tab = kTab;
    // Assignment rather than append, so a report root starts the text afresh with its heading.
    if (Is(name, "ProcessingReport")) {
        pReportText = kHeadingMark + QStringLiteral("Scanning Definition Processing Report") + eol + eol;
        if (!attributes.isEmpty())
            pReportText += QStringLiteral("Processing started on ") + Value(attributes, "Date-Written") + QStringLiteral(" at ")
                           + Value(attributes, "Time-Written") + QStringLiteral(" by ") + Value(attributes, "Application")
                           + QStringLiteral(" (") + Value(attributes, "Version") + QLatin1Char(')') + eol + eol;
    } else if (Is(name, "Definition")) {
        pReportText += eol;
        for (const QXmlStreamAttribute &attribute : attributes) {
            const QString attributeName = attribute.qualifiedName().toString();
            const QString value = attribute.value().toString();
            if (Is(attributeName, "DefinitionName"))
                pReportText += QStringLiteral("Definition Name: ") + tab + value + eol + eol;
            else if (Is(attributeName, "EmailType"))
                pReportText += QStringLiteral("Email Source: ") + tab + value + eol;
            else if (Is(attributeName, "DatabaseName"))
                pReportText += QStringLiteral("Database Name: ") + tab + value + eol;
        }
    } else if (Is(name, "Transaction")) {
        try {
            UTProgressStep();
        } catch (const CancelException &) {
            // The rest is still read, without waits, and the whole report shown.
            gCancelled = true;
        }
        // A Transaction with no attributes adds no blank line before its actions.
        if (!attributes.isEmpty()) {
            pReportText += eol;
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QString attributeName = attribute.qualifiedName().toString();
                const QString value = attribute.value().toString();
                if (Is(attributeName, "MailboxName"))
                    pReportText += QStringLiteral("Mailbox: ") + tab + value + eol;
                else if (Is(attributeName, "MessageID"))
                    pReportText += QStringLiteral("MessageID: ") + tab + value + eol;
            }
        }
    } else if (Is(name, "Statistics")) {
        pReportText += eol + kHeadingMark + QStringLiteral("Processing Statistics") + eol + eol;
    }
    // Text is kept only from the latest start tag, so a parent's text that comes before a child
    // element is dropped.
    pCurrentData.clear();
}

void ReportXMLReader::Event_Characters(const QString &text)
{
    // One element's text can arrive in several pieces, so it is appended rather than assigned.
    pCurrentData += text;
}

void ReportXMLReader::Event_EndElement(const QString &name)
{
    const QString &eol = kEndOfLine;
    // Tags not listed add nothing. For example, <NonFatalError>disk full</NonFatalError> becomes
    // "Error: ", a tab, the error mark, then "disk full" and an end of line.
    if (Is(name, "Action"))
        pReportText += QStringLiteral("Action: ") + kTab + pCurrentData + eol;
    else if (Is(name, "Cancellation") || Is(name, "FatalError"))
        pReportText += kErrorMark + pCurrentData + eol;
    else if (Is(name, "NonFatalError"))
        pReportText += QStringLiteral("Error: ") + kTab + kErrorMark + pCurrentData + eol;
    else if (Is(name, "Warning"))
        pReportText += kWarningMark + pCurrentData + eol;
    else if (Is(name, "Statistic"))
        pReportText += pCurrentData + eol;
    else if (Is(name, "Function"))
        pReportText += eol + pCurrentData + eol;
    else if (Is(name, "FunctionError"))
        pReportText += pCurrentData + eol + eol;
}

void ReportXMLReader::Event_EndDocument()
{
    if (pMessage) {
        // Repainted at once so that the new message shows before the pane takes the whole text.
        pMessage->setText(QStringLiteral("Please Wait : Loading Report ..."));
        pMessage->repaint();
    }
    if (pControl) {
        pControl->SetText(pReportText);
        pControl->show();
    }
    if (pProgress)
        pProgress->hide();
    if (pMessage) {
        pMessage->clear();
        pMessage->hide();
    }
    if (pControl)
        pControl->setFocus();
}

void ReportXMLReader::UTProgressStep()
{
    ++pTransactions;
    const qint32 previous = pProgressValue;
    // With a step of 0.5, the value runs 0, 1, 1, 2 over the first four transactions, so the bar
    // is set at the second and fourth only, and the 5 ms wait runs at the fourth only, since 2 is
    // even.
    pProgressValue = qint32(double(pTransactions) * pInterval);
    // Compared with the last value computed, not the bar's: the bar ignores values past its
    // maximum, which large reports reach, and would otherwise wait at every transaction.
    if (!pProgress || pProgressValue == previous)
        return;
    pProgress->setValue(pProgressValue);
    if (pProgressValue % 2 == 0)
        Globals::gDelay(5);
}
