#include "plist/PlistDate.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace {

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12); exact
// for every year, so UTC dates never depend on the C library's range or on
// the machine's time zone.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    const int64_t era = floorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

int daysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Whether the fields name a date of years 1 to 9999 as they stand, each
// within its range (no leap second: neither form holds one).
bool isDate(int year, int month, int day, int hour, int minute, int second)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 59;
}

// Reads a run of exactly `count` ASCII digits at `at`, moving past it.
bool readDigits(const std::string& text, size_t& at, size_t count, int& value)
{
    if (text.size() - at < count)
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

} // namespace

PlistDate::PlistDate() : _time(std::time(nullptr)) {}

void PlistDate::set(int month, int day, int year, int hour, int minute, int second, bool utc)
{
    if (utc) {
        // Carry the month into the year first, then let days, hours, minutes
        // and seconds overflow linearly, as the C library's conversion does.
        const int64_t months = int64_t(year) * 12 + (int64_t(month) - 1);
        const int64_t y = floorDiv(months, 12);
        const int64_t days = daysFromCivil(y, months - y * 12 + 1, 1) + (int64_t(day) - 1);
        _time = static_cast<time_t>(days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second);
        return;
    }
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1; // the rule in force on that date, not today's
    errno = 0;
    const time_t converted = mktime(&fields);
    if (converted == time_t(-1) && errno != 0)
        throw std::runtime_error("PlistDate::set() date invalid");
    _time = converted;
}

// The XML form is YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z, read from the text's first
// character, two digits to a field and no sign, fraction or offset, as
// CPython's plistlib reads it.  Year, month and day must all be there; a
// missing time of day is midnight.  As there, what follows the Z is not
// looked at.
void PlistDate::setTimeFromXMLConvention(const std::string& text)
{
    int fields[6] = {0, 0, 0, 0, 0, 0};
    static const char kLead[6] = {0, '-', '-', 'T', ':', ':'};
    size_t at = 0;
    int read = 0;
    for (; read < 6; ++read) {
        if (read > 0) {
            if (at >= text.size() || text[at] != kLead[read])
                break;
            ++at;
        }
        if (!readDigits(text, at, read == 0 ? 4 : 2, fields[read]))
            throw std::runtime_error("PlistDate: date text invalid: " + text);
    }
    if (read < 3 || at >= text.size() || text[at] != 'Z')
        throw std::runtime_error("PlistDate: date text invalid: " + text);
    if (!isDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]))
        throw std::runtime_error("PlistDate: date out of range: " + text);
    set(fields[1], fields[2], fields[0], fields[3], fields[4], fields[5], true);
}

std::string PlistDate::timeAsXMLConvention() const
{
    const int64_t seconds = static_cast<int64_t>(_time);
    const int64_t days = floorDiv(seconds, 86400);
    const int64_t inDay = seconds - days * 86400;
    int64_t year;
    int month, day;
    civilFromDays(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(year), month, day,
                  static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return text;
}
