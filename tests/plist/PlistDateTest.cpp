// tw-test: plist
// The date type: calendar fields, the XML text, time zones.
#include "plist/PlistDate.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace {

class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        const char* saved = std::getenv("TZ");
        _had = saved != nullptr;
        if (saved)
            _saved = saved;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (_had)
            setenv("TZ", _saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool _had = false;
    std::string _saved;
};

TEST(PlistDate, NewDateHoldsTheCurrentTime)
{
    const time_t before = time(nullptr);
    PlistDate date;
    EXPECT_GE(date.timeAsEpoch(), before);
    EXPECT_LE(date.timeAsEpoch(), time(nullptr));
}

TEST(PlistDate, UTCFieldsTable)
{
    struct Row
    {
        int month, day, year, hour, minute, second;
        long long epoch;
        const char* text;
    } rows[] = {
        {1, 1, 1970, 0, 0, 0, 0, "1970-01-01T00:00:00Z"},
        {1, 1, 2001, 0, 0, 0, 978307200, "2001-01-01T00:00:00Z"},
        {12, 31, 1969, 23, 59, 59, -1, "1969-12-31T23:59:59Z"},
        {1, 1, 1900, 0, 0, 0, -2208988800LL, "1900-01-01T00:00:00Z"},
        {2, 29, 2000, 12, 0, 0, 951825600, "2000-02-29T12:00:00Z"},
        {13, 1, 2000, 0, 0, 0, 978307200, "2001-01-01T00:00:00Z"},   // month 13: January next year
        {3, 0, 2024, 0, 0, 0, 1709164800, "2024-02-29T00:00:00Z"},   // day 0: the last of the month before
        {1, 1, 2038, 3, 14, 8, 2145928448, "2038-01-01T03:14:08Z"},
        {12, 31, 9999, 23, 59, 59, 253402300799LL, "9999-12-31T23:59:59Z"},
        {1, 1, 1, 0, 0, 0, -62135596800LL, "0001-01-01T00:00:00Z"},
    };
    for (const char* zone : {"UTC", "America/New_York", "Australia/Lord_Howe"}) {
        TimeZone tz(zone);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(zone) + " " + row.text);
            PlistDate date;
            date.set(row.month, row.day, row.year, row.hour, row.minute, row.second, true);
            EXPECT_EQ(row.epoch, date.timeAsEpoch());
            EXPECT_EQ(row.text, date.timeAsXMLConvention());
        }
    }
}

TEST(PlistDate, LocalFields)
{
    TimeZone tz("America/New_York");
    PlistDate winter, summer;
    winter.set(1, 15, 2024, 12, 0, 0, false);
    summer.set(7, 15, 2024, 12, 0, 0, false);
    // Each date takes the daylight-saving rule of its own season.
    EXPECT_EQ("2024-01-15T17:00:00Z", winter.timeAsXMLConvention());
    EXPECT_EQ("2024-07-15T16:00:00Z", summer.timeAsXMLConvention());
    EXPECT_THROW(
        try { PlistDate().set(INT_MAX, INT_MAX, INT_MAX, 0, 0, 0, false); } catch (const std::runtime_error& e) {
            EXPECT_STREQ("PlistDate::set() date invalid", e.what());
            throw;
        },
        std::runtime_error);
}

TEST(PlistDate, XMLText)
{
    PlistDate date;
    date.setTimeFromXMLConvention("2024-07-01T12:34:56Z");
    EXPECT_EQ(1719837296, date.timeAsEpoch());
    EXPECT_EQ("2024-07-01T12:34:56Z", date.timeAsXMLConvention());

    // The first and the last instant the binary form holds too.
    date.setTimeFromXMLConvention("0001-01-01T00:00:00Z");
    EXPECT_EQ(PlistDate::kFirst, date.timeAsEpoch());
    date.setTimeFromXMLConvention("9999-12-31T23:59:59Z");
    EXPECT_EQ(PlistDate::kLast, date.timeAsEpoch());

    // Every field at its ends, leap days included: read as written.
    for (const char* text : {"2024-02-29T00:00:00Z", "2000-02-29T12:00:00Z", "2023-02-28T23:59:59Z",
                             "2024-04-30T00:00:00Z", "2024-12-31T23:59:59Z", "2024-01-01T00:00:00Z",
                             "1969-12-31T23:59:59Z"}) {
        PlistDate read(5);
        read.setTimeFromXMLConvention(text);
        EXPECT_EQ(text, read.timeAsXMLConvention());
    }

    // The shorter forms leave out the time of day from its end.
    for (const auto& [text, written] : std::initializer_list<std::pair<const char*, const char*>>{
             {"2024-07-01T12:34Z", "2024-07-01T12:34:00Z"},
             {"2024-07-01T12Z", "2024-07-01T12:00:00Z"},
             {"2024-07-01Z", "2024-07-01T00:00:00Z"}}) {
        PlistDate read(5);
        read.setTimeFromXMLConvention(text);
        EXPECT_EQ(written, read.timeAsXMLConvention()) << text;
    }

    // Before year 1 or after 9999: the binary form, written from what was
    // read, could not be read back.  A field outside its range is no date
    // either, and is not carried over into the next month or day.
    for (const char* text : {"", "2024", "2024-07-01", "2024-07-01T12:34", "July 1st", "-001-01-01T00:00:00Z",
                             "0000-12-31T23:59:59Z", "9999-12-32T00:00:00Z", "9999-12-31T23:59:60Z",
                             "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
                             "2024-04-31T00:00:00Z", "2024-01-00T00:00:00Z", "2024-13-01T00:00:00Z",
                             "2024-00-10T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z",
                             "2024-01-01T00:00:60Z", "2024-01-01T00:00:-1Z", "2024-01-01T-1:00:00Z",
                             "2024-01-01T00:-5:00Z", "2024--1-01T00:00:00Z", "2024-01--1T00:00:00Z",
                             // Offsets, fractions, blanks and single digits are no form of it.
                             "2024-01-01T00:00:00+01:00", "2024-01-01T00:00:00.5Z", " 2024-01-01T00:00:00Z",
                             "2024-01-01T00:00:00", "2024-1-01T00:00:00Z", "2024-01-01T0:00:00Z",
                             "2024-01Z", "2024Z", "+2024-01-01T00:00:00Z"}) {
        PlistDate untouched(5);
        EXPECT_THROW(untouched.setTimeFromXMLConvention(text), std::runtime_error) << text;
        EXPECT_EQ(5, untouched.timeAsEpoch());
    }
}

} // namespace
