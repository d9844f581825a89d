// One instant of a property list's date type, in whole seconds.
#pragma once

#include <ctime>
#include <string>

class PlistDate
{
public:
    // The current time.
    PlistDate();
    explicit PlistDate(time_t seconds) : _time(seconds) {}

    // From calendar fields (month 1 to 12, full year).  Out-of-range fields
    // are carried over (month 13 is January of the next year).  With utc the
    // fields are UTC whatever the machine's time zone, for any year; local
    // fields go through the C library and throw "PlistDate::set() date
    // invalid" when it cannot convert them.
    void set(int month, int day, int year, int hour, int minute, int second, bool utc);

    // The instants a property list can hold, in either form: years 1 to
    // 9999 UTC.
    static constexpr time_t kFirst = -62135596800LL; // 0001-01-01T00:00:00Z
    static constexpr time_t kLast = 253402300799LL;  // 9999-12-31T23:59:59Z

    // "YYYY-MM-DDTHH:MM:SSZ".  A text that does not hold all six fields throws
    // "PlistDate: date text invalid: " followed by the text, one whose
    // fields are no date of years 1 to 9999 as they stand (a month past 12,
    // February's 30th, a 29th outside a leap year, an hour past 23, a
    // minute or second past 59, any field below its first; nothing is
    // carried over as set() carries it) "PlistDate: date out of range: "
    // and the text; the date is then left as it was.
    void setTimeFromXMLConvention(const std::string& text);
    // The same form, in UTC.
    std::string timeAsXMLConvention() const;

    // Seconds since 1970-01-01 00:00:00 UTC.
    time_t timeAsEpoch() const { return _time; }
    void setTimeFromEpoch(time_t seconds) { _time = seconds; }

    bool operator==(const PlistDate& other) const { return _time == other._time; }
    bool operator!=(const PlistDate& other) const { return _time != other._time; }
    bool operator<(const PlistDate& other) const { return _time < other._time; }

private:
    time_t _time;
};
