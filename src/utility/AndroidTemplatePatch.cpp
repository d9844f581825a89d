#include "AndroidTemplatePatch.h"

#include "TWAppConfig.h"
#include "TWAtomicSave.h"
#include "TWInputFile.h"

#include <wx/log.h>

#include <cstdint>
#include <string>

namespace {

// --- The compiled manifest of templates/android as aapt2 writes it.
// Its string pool is UTF-16 (each string: a 16-bit length, the code units,
// a zero unit); the integers are the data words of typed attribute values.
constexpr size_t kManifestPackageLength = 842; // 16-bit length of the package string
constexpr size_t kManifestPackage = 844;       // its 33 code units
constexpr size_t kManifestPackageUnits = 33;
constexpr size_t kManifestVersionNameLength = 442; // 16-bit length of "1.1.9"
constexpr size_t kManifestVersionName = 444;       // its code units
constexpr size_t kManifestVersionNameUnits = 5;    // room before the zero unit
constexpr size_t kManifestVersionCode = 1344;      // manifest versionCode, 32 bits
constexpr size_t kManifestMajorVersion = 1716;     // the MAJOR_VERSION meta-data value
constexpr uint8_t kTypeIntDec = 0x10;              // type byte before both integers
constexpr size_t kManifestMinLength = kManifestMajorVersion + 4;

// --- The compiled resource table of templates/android.  The app name is the
// first string of the global string pool (UTF-8: a character count byte, a
// byte count byte, the bytes, a zero byte); behind it come the four icon
// paths, and the pool ends where the package chunk begins.
constexpr size_t kArscTableSize = 4; // 32-bit size of the whole table
constexpr size_t kArscPoolHeader = 12;
constexpr size_t kArscPoolSize = 16; // 32-bit size of the string pool
constexpr size_t kArscNameEntry = 60;
constexpr size_t kArscNameText = kArscNameEntry + 2;
constexpr size_t kArscFirstShiftedOffset = 44; // offsets of the strings behind the name
constexpr size_t kArscShiftedOffsets = 4;
constexpr uint32_t kArscTemplateTableSize = 1428;
constexpr uint32_t kArscTemplatePoolSize = 216;
constexpr size_t kArscTemplateNameBytes = 8; // "PageDeck"
constexpr size_t kArscPoolEnd = kArscPoolHeader + kArscTemplatePoolSize;
constexpr size_t kArscMinLength = kArscPoolEnd + 8; // the package chunk header begins
constexpr size_t kArscMaxNameBytes = 50;

uint16_t Get16(const std::string& b, size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

uint32_t Get32(const std::string& b, size_t at)
{
    return uint32_t(Get16(b, at)) | uint32_t(Get16(b, at + 2)) << 16;
}

void Put16(std::string& b, size_t at, uint16_t v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

void Put32(std::string& b, size_t at, uint32_t v)
{
    Put16(b, at, uint16_t(v & 0xffff));
    Put16(b, at + 2, uint16_t(v >> 16));
}

bool IsChunk(const std::string& b, uint16_t type, uint16_t headerSize, size_t at = 0)
{
    return b.size() >= at + 4 && Get16(b, at) == type && Get16(b, at + 2) == headerSize;
}

// The template's structure at the patched places: a file that has the
// right length but another layout must not be read or patched blindly.
bool HasManifestLayout(const std::string& b)
{
    return IsChunk(b, 0x0003, 8) && IsChunk(b, 0x0001, 28, 8) &&
           Get16(b, kManifestPackageLength) == kManifestPackageUnits &&
           Get16(b, kManifestVersionNameLength) <= kManifestVersionNameUnits &&
           uint8_t(b[kManifestVersionCode - 1]) == kTypeIntDec &&
           uint8_t(b[kManifestMajorVersion - 1]) == kTypeIntDec;
}

bool HasArscLayout(const std::string& b)
{
    return IsChunk(b, 0x0002, 12) && IsChunk(b, 0x0001, 28, kArscPoolHeader);
}

wxString DecodeUtf16(const std::string& b, size_t at, size_t units)
{
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        char16_t unit = Get16(b, at + 2 * i);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    std::wstring wide;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        }
        wide.push_back(wchar_t(c));
    }
    return wxString(wide);
}

std::u16string EncodeUtf16(const wxString& text)
{
    std::u16string units;
    for (wxUniChar ch : text) {
        uint32_t c = ch.GetValue();
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(char16_t(0xd800 + (c >> 10)));
            units.push_back(char16_t(0xdc00 + (c & 0x3ff)));
        } else {
            units.push_back(char16_t(c));
        }
    }
    return units;
}

// The longest start of name with at most 50 characters whose UTF-8 form
// has at most 50 bytes.
wxString CutAppName(const wxString& name)
{
    wxString cut = name.Left(50);
    while (!cut.empty() && cut.utf8_str().length() > kArscMaxNameBytes)
        cut.RemoveLast();
    return cut;
}

} // namespace

bool Android_LoadManifest(const wxString& file, AndroidManifestInfo& info)
{
    wxLogMessage("load manifest file: %s", file);
    std::string b;
    if (!wxReadFileBytes(file, b, kMaxDataFileSize)) {
        wxLogMessage("read manifest file error");
        return false;
    }
    if (b.size() < kManifestMinLength) {
        wxLogMessage("manifest file length error");
        return false;
    }
    if (!HasManifestLayout(b)) {
        wxLogMessage("manifest file layout error");
        return false;
    }
    info.majorVersion = int(Get32(b, kManifestMajorVersion) & 0xff);
    info.bundleID = DecodeUtf16(b, kManifestPackage, kManifestPackageUnits);
    info.versionString =
        DecodeUtf16(b, kManifestVersionName, Get16(b, kManifestVersionNameLength));
    wxLogMessage("manifest info\n major: %d\n bundle id: %s\n version string: %s",
                 info.majorVersion, info.bundleID, info.versionString);
    return true;
}

bool Android_CheckManifestInfo(AndroidManifestInfo& info)
{
    wxLogMessage("AndroidExport check manifest info");
    if (info.bundleID.empty()) {
        wxLogMessage("bundle id is empty");
        return false;
    }
    if (info.bundleID.length() > kManifestPackageUnits)
        info.bundleID = info.bundleID.Left(kManifestPackageUnits);
    if (info.majorVersion > 255)
        info.majorVersion = 255;
    return true;
}

bool Android_UpdateManifest(const wxString& source, const wxString& destination,
                            AndroidManifestInfo& info)
{
    wxLogMessage("update manifest file\n src: %s\n dest: %s", source, destination);
    std::string b;
    if (!wxReadFileBytes(source, b, kMaxDataFileSize)) {
        wxLogMessage("read source file error");
        return false;
    }
    if (b.size() < kManifestMinLength) {
        wxLogMessage("source file length error");
        return false;
    }
    if (!HasManifestLayout(b)) {
        wxLogMessage("manifest file layout error");
        return false;
    }
    if (!Android_CheckManifestInfo(info))
        return false;

    std::u16string package = EncodeUtf16(info.bundleID);
    package.resize(kManifestPackageUnits, u'x');
    for (size_t i = 0; i < kManifestPackageUnits; ++i)
        Put16(b, kManifestPackage + 2 * i, package[i]);

    // The version name keeps its zero unit; the length word says how many
    // units Android reads.
    std::u16string version = EncodeUtf16(info.versionString);
    if (version.size() > kManifestVersionNameUnits)
        version.resize(kManifestVersionNameUnits);
    Put16(b, kManifestVersionNameLength, uint16_t(version.size()));
    for (size_t i = 0; i <= kManifestVersionNameUnits; ++i)
        Put16(b, kManifestVersionName + 2 * i, i < version.size() ? version[i] : 0);

    Put32(b, kManifestMajorVersion, uint32_t(info.majorVersion < 0 ? 0 : info.majorVersion) & 0xff);
    Put32(b, kManifestVersionCode, uint32_t(int32_t(info.versionCode)));

    if (!wxSaveFileAtomically(destination, b)) {
        wxLogMessage("can not open dest file");
        return false;
    }
    return true;
}

bool Android_LoadARSC(const wxString& file, AndroidManifestInfo& info)
{
    wxLogMessage("Android load arsc: %s", file);
    std::string b;
    if (!wxReadFileBytes(file, b, kMaxDataFileSize)) {
        wxLogMessage("read arsc file error");
        return false;
    }
    if (b.size() < kArscMinLength) {
        wxLogMessage("arsc file length error");
        return false;
    }
    if (!HasArscLayout(b)) {
        wxLogMessage("arsc file layout error");
        return false;
    }
    size_t bytes = uint8_t(b[kArscNameEntry + 1]);
    if (bytes > kArscMaxNameBytes) {
        wxLogMessage("arsc app name length error");
        return false;
    }
    std::string name = b.substr(kArscNameText, bytes);
    name = name.substr(0, name.find('\0'));
    info.appName = wxString::FromUTF8(name);
    return true;
}

bool Android_UpdateARSC(const wxString& source, const wxString& destination,
                        AndroidManifestInfo& info)
{
    wxLogMessage("update arsc file\n src: %s\n dest: %s", source, destination);
    std::string b;
    if (!wxReadFileBytes(source, b, kMaxDataFileSize)) {
        wxLogMessage("read arsc file error");
        return false;
    }
    if (b.size() < kArscMinLength) {
        wxLogMessage("arsc file length error");
        return false;
    }
    // Only the template itself can be patched: the places below are its own.
    if (!HasArscLayout(b) || Get32(b, kArscTableSize) != kArscTemplateTableSize ||
        b.size() != kArscTemplateTableSize || Get32(b, kArscPoolSize) != kArscTemplatePoolSize ||
        uint8_t(b[kArscNameEntry + 1]) != kArscTemplateNameBytes ||
        b[kArscNameText + kArscTemplateNameBytes] != 0 || !IsChunk(b, 0x0200, 288, kArscPoolEnd)) {
        wxLogMessage("arsc file layout error");
        return false;
    }
    if (info.appName.empty()) {
        wxLogMessage("arsc app name is empty");
        return false;
    }
    info.appName = CutAppName(info.appName);
    if (info.appName.empty()) {
        wxLogMessage("arsc app name is empty");
        return false;
    }

    const wxScopedCharBuffer utf8 = info.appName.utf8_str();
    const std::string name(utf8.data(), utf8.length());
    const size_t L = name.size();
    const size_t C = info.appName.length();
    const size_t R = (L + 3) / 4 * 4; // the pool stays whole 32-bit words
    const long shift = long(L) - long(kArscTemplateNameBytes);

    Put32(b, kArscTableSize, uint32_t(kArscTemplateTableSize - kArscTemplateNameBytes + R));
    Put32(b, kArscPoolSize, uint32_t(kArscTemplatePoolSize - kArscTemplateNameBytes + R));
    for (size_t i = 0; i < kArscShiftedOffsets; ++i) {
        size_t at = kArscFirstShiftedOffset + 4 * i;
        Put32(b, at, uint32_t(long(Get32(b, at)) + shift));
    }

    std::string out;
    out.reserve(b.size() + R);
    out.append(b, 0, kArscNameEntry);
    out.push_back(char(C));
    out.push_back(char(L));
    out.append(name);
    const size_t rest = kArscNameText + kArscTemplateNameBytes; // the name's zero byte
    out.append(b, rest, kArscPoolEnd - rest);
    out.append(R - L, '\0');
    out.append(b, kArscPoolEnd, std::string::npos);

    if (!wxSaveFileAtomically(destination, out)) {
        wxLogMessage("can not open dest arsc file");
        return false;
    }
    return true;
}
