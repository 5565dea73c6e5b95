// Loads a 10,000-line BASIC script into the program's text field with its colouring rules and
// types 1,000 characters into its middle; then does the same with QPlainTextEdit and a
// QSyntaxHighlighter driven by the same rule file. Prints load time and time per keystroke, and
// for the field also the time until the idle pass has measured every line.
#include "ui/fieldeditor/FieldEditor.h"
#include "ui/fieldeditor/PreprocessDetails.h"
#include "services/SharedServices.h"

#include "../../tests/ScratchHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTest>
#include <cstdio>

namespace {

QString script()
{
    QString text;
    for (int i = 0; i < 2000; ++i) {
        text += QStringLiteral("Dim total%1 As Integer = %1 ' running total\r").arg(i);
        text += QStringLiteral("If total%1 > 10 Then\r").arg(i);
        text += QStringLiteral("  Print \"value \" + Str(total%1)\r").arg(i);
        text += QStringLiteral("End If\r");
        text += QStringLiteral("// end of block %1\r").arg(i);
    }
    return text;
}

// The same keyword and comment rules as the field: pattern 0 of BASICKeywords.xml.
class RuleHighlighter : public QSyntaxHighlighter {
public:
    explicit RuleHighlighter(QTextDocument *document)
        : QSyntaxHighlighter(document), pRules(QStringLiteral("BASICKeywords.xml"))
    {
        pKeyword.setForeground(QColor(0, 64, 128));
        pKeyword.setFontWeight(QFont::Bold);
        pComment.setForeground(QColor(166, 0, 0));
    }

protected:
    void highlightBlock(const QString &text) override
    {
        const QRegularExpression *search = pRules.GetRegex(0);
        if (!search)
            return;
        QRegularExpressionMatchIterator it = search->globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedLength() == 0)
                continue;
            if (pRules.Lookup(m.captured(), QStringLiteral("1")).toInt() == 2) {
                setFormat(int(m.capturedStart()), int(text.size() - m.capturedStart()), pComment);
                return;
            }
            setFormat(int(m.capturedStart()), int(m.capturedLength()), pKeyword);
        }
    }

private:
    PreprocessDetails pRules;
    QTextCharFormat pKeyword;
    QTextCharFormat pComment;
};

void report(const char *name, qint64 loadNs, qint64 typeNs, int keys)
{
    std::printf("%-28s load %8.1f ms   per keystroke %8.3f ms\n", name, loadNs / 1e6, typeNs / 1e6 / keys);
}

// A script editor's settings, shown and opened.
void openScriptField(FieldEditor &field)
{
    field.SetMultipleLine(true);
    field.SetTrimText(true);
    field.SetDrawBlockLines(true);
    field.SetTabWidth(20);
    field.SetTextColour(QColor(0, 0, 0));
    field.SetLineColour(QColor(179, 179, 179));
    field.SetCommentColour(QColor(166, 0, 0));
    field.SetKeywordColour(QColor(0, 64, 128));
    field.SetKeywordDetails(QStringLiteral("BASICKeywords.xml"));
    field.SetCodeFormatDetails(QStringLiteral("BASICCodeFormat.xml"));
    field.resize(800, 600);
    QObject::connect(&field, &FieldEditor::Open, &field, [&field] { field.Initialise(nullptr, nullptr); });
    field.show();
    if (!QTest::qWaitForWindowExposed(&field))
        std::fprintf(stderr, "the field's window was not shown\n");
    QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TILLERBY_RESOURCES"))
        qputenv("TILLERBY_RESOURCES", TB_BENCH_RESOURCES);
    const ScratchHome home;
    QApplication app(argc, argv);
    SharedServices::Start();
    const QString text = script();
    const int keys = 1000;
    QElapsedTimer clock;

    FieldEditor field;
    openScriptField(field);
    clock.start();
    field.SetText(text);
    field.repaint();
    const qint64 fieldLoad = clock.nsecsElapsed();
    field.SetSelStartLine(5000);
    clock.restart();
    for (int i = 0; i < keys; ++i) {
        QTest::keyClick(&field, char('a' + i % 26));
        field.repaint();
    }
    const qint64 fieldType = clock.nsecsElapsed();

    // The field shows its first screen and measures the other lines in idle time: this is the
    // load until the last line is measured, the event loop running between the slices.
    FieldEditor later;
    openScriptField(later);
    clock.restart();
    later.SetText(text);
    later.repaint();
    while (later.LayoutPending())
        QApplication::processEvents();
    const qint64 fieldAll = clock.nsecsElapsed();

    QPlainTextEdit edit;
    edit.resize(800, 600);
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit))
        std::fprintf(stderr, "the QPlainTextEdit's window was not shown\n");
    QApplication::processEvents();
    clock.restart();
    RuleHighlighter highlighter(edit.document());
    edit.setPlainText(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    edit.repaint();
    const qint64 editLoad = clock.nsecsElapsed();
    QTextCursor cursor(edit.document()->findBlockByNumber(5000));
    edit.setTextCursor(cursor);
    clock.restart();
    for (int i = 0; i < keys; ++i) {
        QTest::keyClick(&edit, char('a' + i % 26));
        edit.repaint();
    }
    const qint64 editType = clock.nsecsElapsed();

    report("FieldEditor", fieldLoad, fieldType, keys);
    std::printf("%-28s load %8.1f ms   (every line measured in idle time)\n", "FieldEditor", fieldAll / 1e6);
    report("QPlainTextEdit+highlighter", editLoad, editType, keys);
    return 0;
}
