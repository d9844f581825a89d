// The binary form, "bplist00".
#include "plist/Plist.hpp"

#include "plist/PlistInternal.hpp"

#include <cmath>
#include <cstring>

namespace Plist {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the binary form's epoch.
constexpr int64_t kAppleEpoch = 978307200;

unsigned widthOf(uint64_t value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4;
}

bool isASCII(const std::string& text)
{
    unsigned char any = 0;
    for (unsigned char byte : text)
        any |= byte;
    return any < 0x80;
}

// The code point that starts at text[i], advancing i past it; false for a
// byte sequence that is not UTF-8 (overlong forms, surrogates and values
// beyond U+10FFFF included).
bool nextCodePoint(const std::string& text, size_t& i, uint32_t& code)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    unsigned length;
    uint32_t least;
    if (lead < 0x80) {
        code = lead;
        ++i;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, code = lead & 0x07;
    } else {
        return false;
    }
    if (text.size() - i < length)
        return false;
    for (unsigned k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return false;
        code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    i += length;
    return true;
}

// The UTF-16 units of a UTF-8 text; throws when the text is not UTF-8.
uint64_t utf16Length(const std::string& text)
{
    uint64_t units = 0;
    uint32_t code;
    for (size_t i = 0; i < text.size();) {
        if (!nextCodePoint(text, i, code))
            throw std::runtime_error("Plist: string is not valid UTF-8");
        units += code >= 0x10000 ? 2 : 1;
    }
    return units;
}

// Bytes a string object's payload may take: its own for ASCII, at most
// twice as many as UTF-16 (an ASCII byte becomes a unit of two).
uint64_t stringBound(const std::string& text)
{
    return isASCII(text) ? text.size() : 2 * text.size();
}

// --- Writing -------------------------------------------------------------------
//
// Objects are written in their final order, each container with its
// references left blank and filled in as its children receive numbers: the
// same bytes as building the table back to front, in one pass.  A first
// pass counts the objects (for the reference width) and bounds the size, so
// that the object table is written into one buffer without growing it.

struct Extent
{
    uint64_t objects = 0;
    uint64_t bytes = 0; // an upper bound of the object table's size
};

// Marker, a count object of up to 9 bytes, and the largest fixed payload.
constexpr uint64_t kObjectBound = 1 + 9 + 8;
constexpr uint64_t kRefBound = 4;

void countAny(const boost::any& value, Extent& extent);

void countAny(const dictionary_type& dictionary, Extent& extent)
{
    extent.objects += 1 + dictionary.size();
    extent.bytes += kObjectBound * (1 + dictionary.size()) + 2 * kRefBound * dictionary.size();
    for (const auto& entry : dictionary) {
        extent.bytes += stringBound(entry.first);
        countAny(entry.second, extent);
    }
}

void countAny(const boost::any& value, Extent& extent)
{
    const std::type_info& type = value.type();
    if (type == typeid(std::string)) {
        extent.objects += 1;
        extent.bytes += kObjectBound + stringBound(boost::any_cast<const std::string&>(value));
    } else if (type == typeid(dictionary_type)) {
        countAny(boost::any_cast<const dictionary_type&>(value), extent);
    } else if (type == typeid(array_type)) {
        const array_type& array = boost::any_cast<const array_type&>(value);
        extent.objects += 1;
        extent.bytes += kObjectBound + kRefBound * array.size();
        for (const auto& element : array)
            countAny(element, extent);
    } else if (type == typeid(data_type)) {
        extent.objects += 1;
        extent.bytes += kObjectBound + boost::any_cast<const data_type&>(value).size();
    } else if (type == typeid(wstring_type)) {
        extent.objects += 1;
        extent.bytes += kObjectBound + 2 * boost::any_cast<const wstring_type&>(value).size();
    } else {
        extent.objects += 1;
        extent.bytes += kObjectBound;
    }
}

class BinaryWriter
{
public:
    BinaryWriter(unsigned char* table, std::vector<uint64_t>& offsets, unsigned refWidth)
        : _table(table), _offsets(offsets), _refWidth(refWidth)
    {
    }

    // Bytes written so far.
    size_t size() const { return _end; }

    // Writes value and everything inside it; gives the value's object number.
    uint32_t writeBinary(const boost::any& value)
    {
        const uint32_t number = beginObject();
        const std::type_info& type = value.type();
        // Tested most frequent first; every type has one encoding, so the
        // order changes nothing in the output.
        if (type == typeid(std::string))
            writeBinaryString(boost::any_cast<const std::string&>(value));
        else if (type == typeid(dictionary_type))
            writeBinaryDictionary(boost::any_cast<const dictionary_type&>(value));
        else if (type == typeid(array_type))
            writeBinaryArray(boost::any_cast<const array_type&>(value));
        else if (type == typeid(long long))
            writeBinaryInteger(boost::any_cast<long long>(value));
        else if (type == typeid(bool))
            put(boost::any_cast<bool>(value) ? 0x09 : 0x08);
        else if (type == typeid(int))
            writeBinaryInteger(boost::any_cast<int>(value));
        else if (type == typeid(long))
            writeBinaryInteger(boost::any_cast<long>(value));
        else if (type == typeid(short))
            writeBinaryInteger(boost::any_cast<short>(value));
        else if (type == typeid(unsigned long long))
            writeBinaryUnsigned(boost::any_cast<unsigned long long>(value));
        else if (type == typeid(wstring_type))
            writeBinaryWString(boost::any_cast<const wstring_type&>(value));
        else if (type == typeid(data_type))
            writeBinaryByteArray(boost::any_cast<const data_type&>(value));
        else if (type == typeid(double))
            writeBinaryDouble(boost::any_cast<double>(value));
        else if (type == typeid(float))
            writeBinaryDouble(boost::any_cast<float>(value));
        else if (type == typeid(PlistDate))
            writeBinaryDate(boost::any_cast<const PlistDate&>(value));
        else
            throwCantSerialize(value);
        return number;
    }

    uint32_t writeBinary(const dictionary_type& dictionary)
    {
        const uint32_t number = beginObject();
        writeBinaryDictionary(dictionary);
        return number;
    }

private:
    uint32_t beginObject()
    {
        const uint32_t number = static_cast<uint32_t>(_next++);
        _offsets[number] = 8 + _end;
        return number;
    }

    void put(unsigned char byte) { _table[_end++] = byte; }

    void putBytes(const void* bytes, size_t size)
    {
        if (size != 0)
            std::memcpy(_table + _end, bytes, size);
        _end += size;
    }

    void putBigEndian(uint64_t value, unsigned width)
    {
        for (unsigned i = width; i-- > 0;)
            _table[_end++] = static_cast<unsigned char>(value >> (8 * i));
    }

    void patchReference(size_t position, uint32_t number)
    {
        for (unsigned i = _refWidth; i-- > 0;)
            _table[position++] = static_cast<unsigned char>(number >> (8 * i));
    }

    // The smallest of 1, 2, 4 and 8 bytes holding the value read as unsigned.
    void writeBinaryInteger(long long value)
    {
        const uint64_t bits = static_cast<uint64_t>(value);
        if (bits <= 0xFF) {
            put(0x10);
            putBigEndian(bits, 1);
        } else if (bits <= 0xFFFF) {
            put(0x11);
            putBigEndian(bits, 2);
        } else if (bits <= 0xFFFFFFFF) {
            put(0x12);
            putBigEndian(bits, 4);
        } else {
            put(0x13);
            putBigEndian(bits, 8);
        }
    }

    // Beyond the signed range, the 16-byte form Apple's writer uses: a
    // signed 128-bit number, its high half zero.
    void writeBinaryUnsigned(unsigned long long value)
    {
        if (value <= static_cast<unsigned long long>(INT64_MAX)) {
            writeBinaryInteger(static_cast<long long>(value));
            return;
        }
        put(0x14);
        putBigEndian(0, 8);
        putBigEndian(value, 8);
    }

    void writeMarker(unsigned char type, uint64_t count)
    {
        if (count < 15) {
            put(static_cast<unsigned char>(type | count));
        } else {
            put(static_cast<unsigned char>(type | 0x0F));
            writeBinaryInteger(static_cast<long long>(count));
        }
    }

    // Apple's readers take an ASCII object's bytes as ASCII and refuse any
    // other: text with a byte of 0x80 or above goes as UTF-16.
    void writeBinaryString(const std::string& text)
    {
        if (isASCII(text)) {
            writeMarker(0x50, text.size());
            putBytes(text.data(), text.size());
            return;
        }
        writeMarker(0x60, utf16Length(text));
        uint32_t code;
        for (size_t i = 0; i < text.size();) {
            nextCodePoint(text, i, code);
            if (code >= 0x10000) {
                code -= 0x10000;
                putBigEndian(0xD800 + (code >> 10), 2);
                putBigEndian(0xDC00 + (code & 0x3FF), 2);
            } else {
                putBigEndian(code, 2);
            }
        }
    }

    void writeBinaryWString(const wstring_type& text)
    {
        writeMarker(0x60, text.size());
        for (char16_t unit : text)
            putBigEndian(unit, 2);
    }

    void writeBinaryByteArray(const data_type& data)
    {
        writeMarker(0x40, data.size());
        putBytes(data.data(), data.size());
    }

    void writeBinaryDouble(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == 0) {
            put(0x22);
            putBigEndian(0, 4);
        } else {
            put(0x23);
            putBigEndian(bits, 8);
        }
    }

    void writeBinaryDate(const PlistDate& date)
    {
        const double seconds = static_cast<double>(static_cast<int64_t>(date.timeAsEpoch()) - kAppleEpoch);
        uint64_t bits;
        std::memcpy(&bits, &seconds, sizeof bits);
        put(0x33);
        putBigEndian(bits, 8);
    }

    size_t reserveReferences(size_t count)
    {
        const size_t position = _end;
        _end += count * _refWidth;
        return position;
    }

    void writeBinaryArray(const array_type& array)
    {
        writeMarker(0xA0, array.size());
        size_t reference = reserveReferences(array.size());
        for (const auto& element : array) {
            patchReference(reference, writeBinary(element));
            reference += _refWidth;
        }
    }

    void writeBinaryDictionary(const dictionary_type& dictionary)
    {
        writeMarker(0xD0, dictionary.size());
        size_t reference = reserveReferences(2 * dictionary.size());
        for (const auto& entry : dictionary) {
            const uint32_t number = beginObject();
            writeBinaryString(entry.first);
            patchReference(reference, number);
            reference += _refWidth;
        }
        for (const auto& entry : dictionary) {
            patchReference(reference, writeBinary(entry.second));
            reference += _refWidth;
        }
    }

    unsigned char* const _table;
    size_t _end = 0;
    std::vector<uint64_t>& _offsets;
    const unsigned _refWidth;
    uint64_t _next = 0;
};

template <typename Root>
void writeBinaryPlist(PlistHelperData& data, const Root& value)
{
    Extent extent;
    countAny(value, extent);
    const uint64_t count = extent.objects;
    if (count > UINT32_MAX)
        throw std::runtime_error("Plist: too many objects for the binary form");
    data = PlistHelperData();
    data.refWidth = static_cast<int32_t>(widthOf(count - 1));
    data.nextRef = static_cast<int32_t>(count - 1);

    // Header, the object table (at most extent.bytes), the offset table (at
    // most 4 bytes an object) and the trailer, in one allocation.
    std::vector<unsigned char>& bytes = data.objectBytes;
    bytes.resize(8 + extent.bytes + 4 * count + 32);
    std::memcpy(bytes.data(), "bplist00", 8);
    std::vector<uint64_t> offsets(count);
    BinaryWriter writer(bytes.data() + 8, offsets, static_cast<unsigned>(data.refWidth));
    writer.writeBinary(value);

    const uint64_t tableStart = 8 + writer.size();
    if (tableStart > UINT32_MAX)
        throw std::runtime_error("Plist: too large for the binary form");
    data.offsetTableStart = static_cast<int64_t>(tableStart);
    const unsigned offsetWidth = widthOf(offsets.back());
    data.offsetWidth = static_cast<int32_t>(offsetWidth);
    data.offsetEntries.resize(count);
    unsigned char* out = bytes.data() + tableStart;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = offsets[i];
        data.offsetEntries[i] = static_cast<int32_t>(offset);
        for (unsigned k = offsetWidth; k-- > 0;)
            *out++ = static_cast<unsigned char>(offset >> (8 * k));
    }

    std::memset(out, 0, 32);
    out[6] = static_cast<unsigned char>(offsetWidth);
    out[7] = static_cast<unsigned char>(data.refWidth);
    for (int i = 0; i < 8; ++i) {
        out[15 - i] = static_cast<unsigned char>(count >> (8 * i));
        out[31 - i] = static_cast<unsigned char>(tableStart >> (8 * i));
    }
    bytes.resize(static_cast<size_t>(out + 32 - bytes.data()));
}

// --- Reading -------------------------------------------------------------------

// Objects shared by several containers are read once for each place they
// stand in.  A small file of arrays that each hold the next one twice would
// expand without bound, so the objects and the payload bytes one read
// produces are limited.  Sharing of strings, numbers and data, as other
// writers do it, stays far below both limits: each place takes at least
// one reference byte in the file.
constexpr uint64_t kObjectAllowance = 16384;
constexpr uint64_t kObjectsPerFileByte = 4;
constexpr uint64_t kPayloadAllowance = uint64_t(64) << 20;
constexpr uint64_t kPayloadPerFileByte = 64;

class BinaryReader
{
public:
    BinaryReader(const unsigned char* data, uint64_t size, bool strictly) : _data(data), _strictly(strictly)
    {
        parseTrailer(size);
        parseOffsetTable(size);
        _objectBudget = kObjectAllowance + kObjectsPerFileByte * size;
        _payloadBudget = kPayloadAllowance + kPayloadPerFileByte * size;
    }

    boost::any parseBinary(uint64_t number)
    {
        const uint64_t offset = offsetOf(number);
        const unsigned char marker = _data[offset];
        const unsigned low = marker & 0x0F;
        spendObject();
        switch (marker >> 4) {
        case 0x0:
            return parseBinaryBool(marker);
        case 0x1: {
            const uint64_t length = uint64_t(1) << low;
            need(offset + 1, length);
            bool negative;
            const uint64_t bits = parseBinaryInt(offset + 1, length, negative);
            if (!negative && bits > static_cast<uint64_t>(INT64_MAX))
                return static_cast<unsigned long long>(bits);
            return static_cast<long long>(bits);
        }
        case 0x2: {
            const uint64_t length = uint64_t(1) << low;
            need(offset + 1, length);
            return parseBinaryReal(offset + 1, length);
        }
        case 0x3:
            if (marker != 0x33)
                break;
            need(offset + 1, 8);
            return parseBinaryDate(offset + 1);
        case 0x4: {
            uint64_t start, count;
            parseCount(offset, start, count, 1);
            spendPayload(count);
            return data_type(_data + start, _data + start + count);
        }
        case 0x5:
        case 0x6:
            return parseBinaryString(offset);
        case 0xA:
            return parseBinaryArray(number, offset);
        case 0xD:
            return parseBinaryDictionary(number, offset);
        default:
            break;
        }
        throw std::runtime_error("This type is not supported");
    }

private:
    static uint64_t bigEndian(const unsigned char* bytes, uint64_t width)
    {
        uint64_t value = 0;
        for (uint64_t i = 0; i < width; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }

    // An unsigned number of any width; wider than 32 bits counts as out of
    // range (no object number or offset needs more).
    static uint64_t reference(const unsigned char* bytes, unsigned width)
    {
        if (width > 4) {
            for (unsigned i = 0; i < width - 4; ++i)
                if (bytes[i] != 0)
                    return UINT64_MAX;
            bytes += width - 4;
            width = 4;
        }
        return bigEndian(bytes, width);
    }

    void parseTrailer(uint64_t size)
    {
        if (size < 40)
            throw std::runtime_error("Plist: binary data too short");
        const unsigned char* trailer = _data + size - 32;
        _offsetWidth = trailer[6];
        _refWidth = trailer[7];
        const uint64_t tableStart = bigEndian(trailer + 24, 8);
        if (_offsetWidth == 0)
            throw std::runtime_error("Plist: offset width of 0");
        if (_refWidth == 0)
            throw std::runtime_error("Plist: reference width of 0");
        if (tableStart < 8 || tableStart > size - 32)
            throw std::runtime_error("Plist: offset table outside the data");
        _limit = tableStart;
    }

    // The entries are read where they stand, when an object is asked for.
    void parseOffsetTable(uint64_t size)
    {
        const uint64_t tableSize = size - 32 - _limit;
        if (tableSize % _offsetWidth != 0)
            throw std::runtime_error("Out of bounds getRange");
        _objectCount = tableSize / _offsetWidth;
    }

    uint64_t offsetOf(uint64_t number) const
    {
        if (number >= _objectCount)
            throw std::runtime_error("Plist: object reference out of range");
        const uint64_t offset = reference(_data + _limit + number * _offsetWidth, _offsetWidth);
        if (offset >= _limit)
            throw std::runtime_error("Plist: object offset out of range");
        return offset;
    }

    // Every read of object bytes stays before the offset table.
    void need(uint64_t position, uint64_t length) const
    {
        if (position > _limit || length > _limit - position)
            throw std::runtime_error("Out of bounds getRange");
    }

    void spendObject()
    {
        if (_objectBudget == 0)
            throw std::runtime_error("Plist: shared objects expand too far");
        --_objectBudget;
    }

    void spendPayload(uint64_t bytes)
    {
        if (bytes > _payloadBudget)
            throw std::runtime_error("Plist: shared objects expand too far");
        _payloadBudget -= bytes;
    }

    boost::any parseBinaryBool(unsigned char marker) const
    {
        switch (marker) {
        case 0x00:
            throw std::runtime_error("Plist: null byte encountered, unsure how to parse");
        case 0x08:
            return false;
        case 0x09:
            return true;
        case 0x0F:
            throw std::runtime_error("Plist: fill byte encountered, unsure how to parse");
        default:
            throw std::runtime_error(std::string("Plist: unknown header ") + char(marker));
        }
    }

    // The 64 bits of an integer object and whether they stand for a negative
    // number: 1, 2 and 4 bytes are unsigned, 8 bytes signed, 16 (and more)
    // signed as a whole, which is how other writers put 2^63 to 2^64 - 1.
    // A value outside [-2^63, 2^64 - 1] is refused, not cut to 64 bits.
    uint64_t parseBinaryInt(uint64_t position, uint64_t length, bool& negative) const
    {
        if (length <= 4) {
            negative = false;
            return bigEndian(_data + position, length);
        }
        const uint64_t low = bigEndian(_data + position + length - 8, 8);
        negative = (low >> 63) != 0;
        if (length == 8)
            return low;
        // The high bytes are the sign: all 0 for a value that is not negative
        // (the low 8 bytes then hold it unsigned), all FF for a negative one
        // whose low 8 bytes carry the sign too.
        const unsigned char high = _data[position];
        if (high != 0x00 && !(high == 0xFF && negative))
            throw std::runtime_error("Plist: integer out of range");
        for (uint64_t i = 1; i < length - 8; ++i)
            if (_data[position + i] != high)
                throw std::runtime_error("Plist: integer out of range");
        negative = high == 0xFF;
        return low;
    }

    double parseBinaryReal(uint64_t position, uint64_t length) const
    {
        if (length == 4) {
            const uint32_t bits = static_cast<uint32_t>(bigEndian(_data + position, 4));
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        if (length > 8) {
            position += length - 8;
            length = 8;
        }
        const uint64_t bits = bigEndian(_data + position, length);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    PlistDate parseBinaryDate(uint64_t position) const
    {
        const uint64_t bits = bigEndian(_data + position, 8);
        double seconds;
        std::memcpy(&seconds, &bits, sizeof seconds);
        if (!std::isfinite(seconds))
            throw std::runtime_error("Plist: date out of range");
        // The whole second the instant falls in, before 2001 as after it:
        // cutting toward zero would put 2000-12-31T23:59:59.5 into 2001
        // (and 1969-12-31T23:59:59.5 into 1970).  The epoch is whole, so
        // rounding down before adding it lands on the same second.
        seconds = std::floor(seconds) + double(kAppleEpoch);
        if (seconds < double(PlistDate::kFirst) || seconds > double(PlistDate::kLast))
            throw std::runtime_error("Plist: date out of range");
        return PlistDate(static_cast<time_t>(seconds));
    }

    // The count of an object (low nibble, or the integer object after a
    // 0xnF marker) and where its payload of count units of unitSize starts.
    void parseCount(uint64_t offset, uint64_t& start, uint64_t& count, uint64_t unitSize) const
    {
        const unsigned low = _data[offset] & 0x0F;
        if (low != 0x0F) {
            start = offset + 1;
            count = low;
        } else {
            need(offset + 1, 1);
            const unsigned char marker = _data[offset + 1];
            if ((marker >> 4) != 0x1)
                throw std::runtime_error("Plist: object count is not an integer");
            const uint64_t length = uint64_t(1) << (marker & 0x0F);
            need(offset + 2, length);
            bool negative;
            count = parseBinaryInt(offset + 2, length, negative);
            if (negative)
                throw std::runtime_error("Plist: negative object count");
            start = offset + 2 + length;
        }
        // Divided rather than multiplied: count * unitSize may overflow.
        need(start, 0);
        if (count > (_limit - start) / unitSize)
            throw std::runtime_error("Out of bounds getRange");
    }

    std::string parseBinaryString(uint64_t offset)
    {
        const bool utf16 = (_data[offset] >> 4) == 0x6;
        uint64_t start, count;
        parseCount(offset, start, count, utf16 ? 2 : 1);
        spendPayload(count);
        const char* bytes = reinterpret_cast<const char*>(_data + start);
        if (!utf16) {
            // Older writers (this codec's earlier versions among them) put
            // UTF-8 here; it reads as it stands unless the file is held to
            // Apple's rule.
            if (_strictly)
                for (uint64_t i = 0; i < count; ++i)
                    if (_data[start + i] >= 0x80)
                        throw std::runtime_error("Plist: non-ASCII byte in an ASCII string");
            return std::string(bytes, count);
        }
        return utf8FromUtf16(_data + start, count);
    }

    // Big-endian UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
    static std::string utf8FromUtf16(const unsigned char* units, uint64_t count)
    {
        std::string text;
        text.reserve(count * 3);
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t code = uint32_t(units[2 * i]) << 8 | units[2 * i + 1];
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count) {
                const uint32_t next = uint32_t(units[2 * i + 2]) << 8 | units[2 * i + 3];
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                    ++i;
                }
            }
            if (code >= 0xD800 && code <= 0xDFFF)
                code = 0xFFFD;
            if (code < 0x80) {
                text += char(code);
            } else if (code < 0x800) {
                text += char(0xC0 | code >> 6);
                text += char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                text += char(0xE0 | code >> 12);
                text += char(0x80 | (code >> 6 & 0x3F));
                text += char(0x80 | (code & 0x3F));
            } else {
                text += char(0xF0 | code >> 18);
                text += char(0x80 | (code >> 12 & 0x3F));
                text += char(0x80 | (code >> 6 & 0x3F));
                text += char(0x80 | (code & 0x3F));
            }
        }
        return text;
    }

    // Keeps the containers being read, so that a reference back to one of
    // them from inside is a cycle; the same object reached by two paths is
    // not.  The path is at most kMaxNesting long.
    class PathGuard
    {
    public:
        PathGuard(std::vector<uint64_t>& path, uint64_t number) : _path(path)
        {
            if (_path.size() >= size_t(kMaxNesting))
                throw std::runtime_error("Plist: nesting too deep");
            for (uint64_t ancestor : _path)
                if (ancestor == number)
                    throw std::runtime_error("Plist: object reference cycle");
            _path.push_back(number);
        }
        ~PathGuard() { _path.pop_back(); }

    private:
        std::vector<uint64_t>& _path;
    };

    array_type parseBinaryArray(uint64_t number, uint64_t offset)
    {
        uint64_t start, count;
        parseCount(offset, start, count, _refWidth);
        PathGuard guard(_path, number);
        array_type result;
        result.reserve(count);
        const unsigned char* refs = _data + start;
        for (uint64_t i = 0; i < count; ++i, refs += _refWidth)
            result.push_back(parseBinary(reference(refs, _refWidth)));
        return result;
    }

    std::string parseKey(uint64_t number)
    {
        const uint64_t offset = offsetOf(number);
        const unsigned type = _data[offset] >> 4;
        if (type != 0x5 && type != 0x6)
            throw std::runtime_error("Error parsing dictionary.  Key can't be parsed as a string");
        spendObject();
        return parseBinaryString(offset);
    }

    dictionary_type parseBinaryDictionary(uint64_t number, uint64_t offset)
    {
        uint64_t start, count;
        parseCount(offset, start, count, 2 * uint64_t(_refWidth));
        PathGuard guard(_path, number);
        dictionary_type result;
        const unsigned char* keys = _data + start;
        const unsigned char* values = keys + count * _refWidth;
        for (uint64_t i = 0; i < count; ++i, keys += _refWidth, values += _refWidth) {
            std::string key = parseKey(reference(keys, _refWidth));
            // Keys usually come in order: the hint makes each insertion O(1).
            result.insert_or_assign(result.end(), std::move(key), parseBinary(reference(values, _refWidth)));
        }
        return result;
    }

    const unsigned char* _data;
    const bool _strictly;
    uint64_t _limit = 0;
    unsigned _offsetWidth = 0;
    unsigned _refWidth = 0;
    uint64_t _objectCount = 0;
    std::vector<uint64_t> _path;
    uint64_t _objectBudget = 0;
    uint64_t _payloadBudget = 0;
};

} // namespace

boost::any parseBinaryPlist(const unsigned char* data, uint64_t size, bool strictly)
{
    BinaryReader reader(data, size, strictly);
    return reader.parseBinary(0);
}

void writePlistBinary(PlistHelperData& data, const boost::any& value)
{
    writeBinaryPlist(data, value);
}

void writePlistBinary(PlistHelperData& data, const dictionary_type& value)
{
    writeBinaryPlist(data, value);
}

void writePlistBinary(const std::string& path, const boost::any& value)
{
    PlistHelperData data;
    writeBinaryPlist(data, value);
    writeFile(path, vecData(data.objectBytes), data.objectBytes.size());
}

void writePlistBinary(const std::string& path, const dictionary_type& value)
{
    PlistHelperData data;
    writeBinaryPlist(data, value);
    writeFile(path, vecData(data.objectBytes), data.objectBytes.size());
}

} // namespace Plist
