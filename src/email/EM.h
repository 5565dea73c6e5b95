#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Address and Date-header parsing of the message layer; stateless.
namespace EM {

// The bare address of "Name <address>" ("mailto" and ":" removed), or of "address (comment)";
// otherwise the text unchanged when it holds no "<".
QString ExtractAddress(const QString &text);

// An address header decoded for showing and for use as addresses again: its encoded words
// decoded (StringHandler::DecodeHeading); a display name that decodes to a separator or bracket
// ("=?UTF-8?Q?Doe=2C_John?=" gives "Doe, John") is put in quotes, so that the list still splits
// into the same addresses.
QString DecodeAddressHeading(const QString &header);

// The date and time of a Date header ("Tue, 5 Jan 2008 10:20:30 +0100"). dateText receives the
// date part without the weekday and timeText the time part, whenever they are found.
// With convertToGMT the time is moved back by the header's zone offset (whole hours).
// The result holds the header's own clock fields (marked as UTC only so that moving it
// never crosses a daylight-saving change); a header without a time keeps the time of day of
// the moment of parsing. No value for an empty text, "???", or a date that cannot be read
// (a month that is not one of the twelve abbreviations, a year that gives no date).
std::optional<QDateTime> ParseDateTime(const QString &text, bool convertToGMT, QString &dateText, QString &timeText);

}
