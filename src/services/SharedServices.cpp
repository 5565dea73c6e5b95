/*
 * Makes the shared services a process needs and fills their tables. Start walks kAll in order and
 * calls Make only for a service that IsThere reports missing. Make refills a table from scratch or
 * points a global at a new object. FillMonths maps each month name to its position in the list.
 */
#include "services/SharedServices.h"

#include "common/Globals.h"
#include "services/StringHandler.h"
#include "services/TextReplace.h"

namespace SharedServices {

namespace {

void FillDelimiters()
{
    static const struct {
        const char *name;
        char16_t code;
    } rows[] = {
        {"Return", 13}, {"Space", 32}, {"Asterisk", 42}, {"Comma", 44},
        {"Hyphen", 45}, {"Back Slash", 92}, {"Colon", 58}, {"Semicolon", 59},
        {"Forward Slash", 47}, {"Bar", 124}, {"Tilde", 126}, {"FM SubField", 29},
    };
    // Cleared first, so a second fill rebuilds the table rather than adding to it.
    kCharDelimiters.Clear();
    for (const auto &row : rows)
        kCharDelimiters.Value(QString::fromLatin1(row.name), QString(QChar(row.code)));
}

// A table counts as present once it is non-empty; a service counts as present once its pointer is
// set.
bool IsThere(Service service)
{
    switch (service) {
    case Service::Delimiters:
        return !kCharDelimiters.isEmpty();
    case Service::Strings:
        return gStringHandler != nullptr;
    case Service::Replace:
        return gTextReplace != nullptr;
    case Service::Months:
        return !kMonths.isEmpty();
    }
    return false;
}

} // namespace

void Make(Service service)
{
    switch (service) {
    case Service::Delimiters:
        FillDelimiters();
        break;
    case Service::Strings:
        gStringHandler = new StringHandler();
        break;
    case Service::Replace:
        gTextReplace = new TextReplace();
        break;
    case Service::Months:
        FillMonths(kMonthList);
        break;
    }
}

void FillMonths(const QString &list)
{
    kMonths.Clear();
    const QStringList names = list.split(kComma);
    // Numbers start at 1: "Jan,Feb" gives Jan→1 and Feb→2.
    for (int i = 0; i < names.size(); ++i)
        kMonths.Value(names.at(i), i + 1);
}

void Start()
{
    for (const Service service : kAll)
        if (!IsThere(service))
            Make(service);
}

}
