#pragma once

#include <QtGlobal>
#include <functional>

// The platform's tick counter: sixtieths of a second since the computer started. Content ids,
// MIME boundaries and notification file names are made from it.
namespace Ticks {
qint64 Now();
// Tests fix the counter; an empty source restores the clock.
void SetSource(std::function<qint64()> source);
}
