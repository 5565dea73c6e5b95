#pragma once

#include <QString>

// The services every process needs before it handles a message, whatever starts it: the
// program's start-up sequence, the test programs, the fuzz targets and the benchmarks. One list,
// so that a service added here is there in all of them.
namespace SharedServices {

// In the order the program's start-up makes them, each at a step of its own between its other
// singletons: the separator-name table (kCharDelimiters; the preferences look their separators
// up in it), the string handler (gStringHandler), the replace service (gTextReplace), the months
// table (kMonths; message dates are read through it).
enum class Service { Delimiters, Strings, Replace, Months };
inline constexpr Service kAll[] = {Service::Delimiters, Service::Strings, Service::Replace, Service::Months};

// The months table's names, January first.
inline const QString kMonthList = QStringLiteral("Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec");

// Makes one afresh: a table is filled again, a service replaced (the one there is not deleted).
void Make(Service service);
// Fills the months table from a comma-separated list, January first.
void FillMonths(const QString &list);
// Makes every one that is not there yet, in that order: at the start of a process that has no
// start-up sequence, and at the end of the program's, for any its own steps did not make.
void Start();

}
