/*
 * what() rebuilds its text from Message on each call and keeps it in pWhat.
 */
#include "platform/RuntimeException.h"

const char *RuntimeException::what() const noexcept
{
    pWhat = Message.toStdString();
    return pWhat.c_str();
}
