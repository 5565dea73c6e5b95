/*
 * Shows every dialog through one entry point, Exec, unless a test or unattended mode answers in
 * its place. The answerers live in one process-wide struct. Exec tries the dialog answerer first,
 * then the unattended reporter, and only then runs the dialog modally. ChooseFile, SelectColour,
 * PrintDialog and PageSetupDialog first offer the request to their own answerer. Otherwise they
 * build the Qt dialog and run it through Exec, so the dialog answerer and unattended mode reach
 * them too. ClearAnswerers resets all five slots at once.
 */
#include "platform/DialogSeam.h"

#include <QPointer>

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>

namespace {
// An empty function in a slot means nothing answers for that kind of dialog.
struct Answerers {
    DialogSeam::Answerer dialog;
    DialogSeam::FileAnswerer file;
    DialogSeam::ColourAnswerer colour;
    DialogSeam::PrintAnswerer print;
    DialogSeam::UnattendedReporter unattended;
};

Answerers &answerers()
{
    static Answerers all;
    return all;
}

void prepareFileDialog(QFileDialog &dialog, const FileDialogRequest &request)
{
    // The prompt becomes the title when the request has no title.
    dialog.setWindowTitle(request.title.isEmpty() ? request.prompt : request.title);
    if (!request.filter.isEmpty())
        dialog.setNameFilter(request.filter);
    switch (request.kind) {
    case FileDialogRequest::Kind::OpenFile:
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileDialogRequest::Kind::SaveFile:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case FileDialogRequest::Kind::OpenOrNewFile:
        // A save chooser, since an open one refuses a name that is not there yet.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Choosing an existing file opens it, so no overwrite question is asked.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        break;
    case FileDialogRequest::Kind::ChooseFolder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    }
    if (!request.startPath.isEmpty())
        dialog.setDirectory(request.startPath);
    if (!request.suggestedName.isEmpty())
        dialog.selectFile(request.suggestedName);
    if (!request.actionCaption.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.actionCaption);
}
}

int DialogSeam::Exec(QDialog *dialog)
{
    // A null dialog is rejected before any answerer sees it.
    if (!dialog)
        return QDialog::Rejected;
    if (answerers().dialog) {
        // The answerer stands in for the user; no event loop runs.
        // The answer's own steps may close and delete the dialog.
        QPointer<QDialog> guard(dialog);
        const int result = answerers().dialog(dialog);
        // The result is recorded on the dialog, as exec would record it, but only if the answerer
        // left the dialog alive.
        if (guard)
            guard->setResult(result);
        return result;
    }
    if (answerers().unattended) {
        answerers().unattended(dialog);
        // The reporter sees the dialog first; then the result is set to Rejected, so code reading
        // result() afterwards also finds a cancel.
        dialog->setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
#ifdef Q_OS_MACOS
    if (dialog->parentWidget())
        // Sheet is a window type, not a flag: replace the type rather than add to it.
        dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
#endif
    return dialog->exec();
}

QString DialogSeam::ChooseFile(const FileDialogRequest &request)
{
    if (answerers().file) {
        const QString answer = answerers().file(request);
        // The answer is normalised like a real selection: "docs/../notes.txt" in working folder
        // /home/u gives "/home/u/notes.txt".
        return answer.isEmpty() ? QString() : QDir::cleanPath(QDir(answer).absolutePath());
    }
    QFileDialog dialog(request.parent);
    prepareFileDialog(dialog, request);
    if (Exec(&dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // Only the first selected path is returned, since every mode set here chooses one file or
    // folder.
    return chosen.isEmpty() ? QString() : QDir::cleanPath(QDir(chosen.first()).absolutePath());
}

bool DialogSeam::SelectColour(QColor &colour, const QString &prompt, QWidget *parent)
{
    if (answerers().colour) {
        const std::optional<QColor> answer = answerers().colour(ColourRequest{parent, prompt, colour});
        // An empty or invalid answer counts as a cancel, and colour keeps its value.
        if (!answer || !answer->isValid())
            return false;
        colour = *answer;
        return true;
    }
    QColorDialog dialog(colour, parent);
    dialog.setWindowTitle(prompt);
    // The current colour is what accepting makes the selected one; an answerer does not accept.
    if (Exec(&dialog) != QDialog::Accepted || !dialog.currentColor().isValid())
        return false;
    colour = dialog.currentColor();
    return true;
}

bool DialogSeam::PrintDialog(QPrinter *printer, QWidget *parent)
{
    // A null printer fails before any answerer or dialog is involved.
    if (!printer)
        return false;
    // One print answerer serves both dialogs; the request's kind tells them apart.
    if (answerers().print)
        return answerers().print(PrintRequest{PrintRequest::Kind::Print, parent, printer});
    QPrintDialog dialog(printer, parent);
    return Exec(&dialog) == QDialog::Accepted;
}

bool DialogSeam::PageSetupDialog(QPrinter *printer, QWidget *parent)
{
    if (!printer)
        return false;
    if (answerers().print)
        return answerers().print(PrintRequest{PrintRequest::Kind::PageSetup, parent, printer});
    QPageSetupDialog dialog(printer, parent);
    return Exec(&dialog) == QDialog::Accepted;
}

void DialogSeam::SetAnswerer(Answerer answerer)
{
    answerers().dialog = std::move(answerer);
}

bool DialogSeam::HasAnswerer()
{
    return static_cast<bool>(answerers().dialog);
}

void DialogSeam::SetFileAnswerer(FileAnswerer answerer)
{
    answerers().file = std::move(answerer);
}

void DialogSeam::SetColourAnswerer(ColourAnswerer answerer)
{
    answerers().colour = std::move(answerer);
}

void DialogSeam::SetPrintAnswerer(PrintAnswerer answerer)
{
    answerers().print = std::move(answerer);
}

void DialogSeam::SetUnattended(UnattendedReporter reporter)
{
    answerers().unattended = std::move(reporter);
}

bool DialogSeam::IsUnattended()
{
    return bool(answerers().unattended);
}

void DialogSeam::ClearAnswerers()
{
    // Assigning a default-built struct empties all five slots, the unattended reporter included.
    answerers() = Answerers{};
}
