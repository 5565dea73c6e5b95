#pragma once

#include <QColor>
#include <QString>

#include "platform/Dictionary.h"
#include "platform/UserCancel.h"

class QMenu;
class RuntimeException;
class Errors;
class ApplicationFolder;
class UpdateNotifier;
class FileHandler;
class ReferenceHandler;
class WindowHandler;
class StringHandler;
class WindowMenuController;
class WindowState;
class Preferences;
class TextReplace;
class Definition;
class DBFolder;
class UDRFolder;
class SQLFolder;
class APSFolder;
class NotificationEmailFolder;
class ReportFolder;
class DefinitionsFolder;
class ProcessingController;
class ScheduleWindow;
class XMLWindow;

// Application-wide singletons, constants, tables and flags. Everything here is touched only
// from the GUI thread (fibers included), so nothing needs a lock.

// Singletons: made by start-up in its fixed order and kept until the program quits.
inline Errors *gError = nullptr;
inline ApplicationFolder *gAppFolder = nullptr;
inline UpdateNotifier *gNotifyListener = nullptr;
inline FileHandler *gFileHandler = nullptr;
inline ReferenceHandler *gReferenceHandler = nullptr;
inline WindowHandler *gWindowHandler = nullptr;
inline StringHandler *gStringHandler = nullptr;
inline WindowMenuController *gWindowMenuController = nullptr;
inline WindowState *gWindowState = nullptr;
inline Preferences *gPreferences = nullptr;
inline TextReplace *gTextReplace = nullptr;
inline Dictionary<Definition *> *gDefinition = nullptr;
inline DBFolder *gDBFolder = nullptr;
inline UDRFolder *gBasicScriptFolder = nullptr;
inline SQLFolder *gSqlScriptFolder = nullptr;
inline APSFolder *gAPSFolder = nullptr;
inline NotificationEmailFolder *gNotificationEmailFolder = nullptr;
inline ReportFolder *gReportFolder = nullptr;
inline DefinitionsFolder *gDefinitionsFolder = nullptr;
inline ProcessingController *gProcessingController = nullptr;
inline ScheduleWindow *gScheduleWindow = nullptr;
inline XMLWindow *gXMLWindow = nullptr;

// Constants.
inline const QString kSpace = QStringLiteral(" ");
inline const QString kTab = QStringLiteral("\t");
inline const QString kQuote = QStringLiteral("\"");
inline const QString kComma = QStringLiteral(",");
inline const QString kSemiColon = QStringLiteral(";");
inline const QString kCr = QStringLiteral("\r");
inline const QString kLf = QStringLiteral("\n");
inline const QString kCrLf = QStringLiteral("\r\n");
// The line end of text the program builds for its controls, reports and displays.
inline const QString kEndOfLine = QStringLiteral("\r");
inline const QString kReturns = QStringLiteral("\r\r\r\r\r");
inline const QString kFieldSeparator = QStringLiteral("\t");
inline const QString kSubFieldSeparator = QString(QChar(29));
inline const QString kURLSeparator = QString(QChar(30));
inline const QByteArray kDefaultEncoding = QByteArrayLiteral("UTF-8");
inline const QColor kBlack = QColor(0, 0, 0);
inline const QColor kRed = QColor(255, 0, 0);
inline const QColor kGrey = QColor(75, 75, 75);
inline const QColor kBlue = QColor(0, 64, 128);
inline const QColor kTabColour = QColor(1, 1, 1);
inline bool gIsBigEndian = false;

// Tables and menus built at start-up.
inline Dictionary<int> kMonths;
inline Dictionary<QString> kCharDelimiters;
inline QMenu *gFontNameMenu = nullptr;
inline QMenu *kFontSizeMenu = nullptr;

// Flags.
inline bool gAllowChange = false;
inline bool gAutoStartProcessing = false;

// Values derived from the preferences.
inline QString gDEDelimiter;
inline QString gSFDelimiter;
inline bool gFilterTabs = false;
inline bool gForegroundProcessing = false;
inline QString gEudoraFolder;             // empty when the preference names no folder
inline QString gEudoraAttachmentsFolder;
inline QString gEudoraPartsFolder;

inline int gTagPrefixSequence = 0;

namespace Globals {
// The one cancellable wait: yields a fiber, or runs the event loop on the main thread.
// Throws CancelException when the user cancelled.
void gDelay(int milliseconds);

// Display name of a run-time exception's kind, for messages about unexpected failures.
QString gHandleException(const std::exception &error);
}
using Globals::gDelay;
using Globals::gHandleException;

namespace UP {
bool FontNameAvailable(const QString &name);
}
