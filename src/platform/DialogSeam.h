#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

// A file or folder chooser the program asks for.
struct FileDialogRequest {
    // OpenOrNewFile: a file that is opened if it is there and made if not, so a new name is
    // taken and an existing file is never offered for replacing.
    enum class Kind { OpenFile, SaveFile, ChooseFolder, OpenOrNewFile };

    Kind kind = Kind::OpenFile;
    QWidget *parent = nullptr;
    QString title;
    QString prompt;
    // Qt name filters ("Images (*.png *.jpg);;All files (*)"); empty lets any file through.
    QString filter;
    // Folder to start in; for a save, may name the suggested file as well.
    QString startPath;
    // Suggested file name of a save.
    QString suggestedName;
    // Caption of the accepting button; empty keeps the platform's.
    QString actionCaption;
};

// A colour picker the program asks for.
struct ColourRequest {
    QWidget *parent = nullptr;
    QString prompt;
    QColor initial;
};

// A print or page-setup dialog the program asks for, on the printer it will print with.
struct PrintRequest {
    enum class Kind { Print, PageSetup };

    Kind kind = Kind::Print;
    QWidget *parent = nullptr;
    QPrinter *printer = nullptr;
};

// Every question sheet, error window, file dialog, print dialog and colour picker is shown
// through here, so that tests can answer it without a nested event loop.
class DialogSeam {
public:
    // Receives each dialog instead of the user and returns its result code.
    using Answerer = std::function<int(QDialog *)>;
    // Returns the chosen path, or an empty text for a cancelled chooser.
    using FileAnswerer = std::function<QString(const FileDialogRequest &)>;
    // Returns the chosen colour, or nothing for a cancelled picker.
    using ColourAnswerer = std::function<std::optional<QColor>(const ColourRequest &)>;
    // May change the request's printer as the user would; returns whether the user confirmed.
    using PrintAnswerer = std::function<bool(const PrintRequest &)>;

    // Shows the dialog modally (as a sheet when it has a parent window) and returns its result.
    static int Exec(QDialog *dialog);

    // The chosen file or folder's absolute path; empty when the user cancelled.
    static QString ChooseFile(const FileDialogRequest &request);
    // True when the user picked a colour; it is then stored in colour.
    static bool SelectColour(QColor &colour, const QString &prompt, QWidget *parent = nullptr);
    // True when the user confirmed; the printer then carries the choices.
    static bool PrintDialog(QPrinter *printer, QWidget *parent = nullptr);
    static bool PageSetupDialog(QPrinter *printer, QWidget *parent = nullptr);

    static void SetAnswerer(Answerer answerer);
    static bool HasAnswerer();
    // With nobody at the screen no dialog waits: each goes to the reporter (for its text) and
    // is taken as cancelled. A test's answerer still comes first.
    using UnattendedReporter = std::function<void(QDialog *)>;
    static void SetUnattended(UnattendedReporter reporter);
    // Whether nobody is at the screen: nothing may then wait for a person's answer, a system's
    // prompt (the keyring's unlock) included.
    static bool IsUnattended();
    // Without one of these the request is shown as a real dialog through Exec, so a plain
    // answerer sees it too.
    static void SetFileAnswerer(FileAnswerer answerer);
    static void SetColourAnswerer(ColourAnswerer answerer);
    static void SetPrintAnswerer(PrintAnswerer answerer);
    // Drops every answerer: dialogs are shown to the user again.
    static void ClearAnswerers();
};
