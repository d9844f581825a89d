/*
 * Applies an XOR with a repeating key to file streams where bytes meet the file: the output stream
 * scrambles a copy of each write, and the input stream unscrambles each read in place. Both take
 * the file's offset before the call, so each byte meets the same key character whether it is
 * written or read.
 */
#include "TWFileEncryptStream.h"

#include <string>

namespace {

// Ten printable characters; part of the ftp.cfg format, so changing them
// makes every stored host list unreadable.
constexpr char kKey[10] = {'T', 'w', '7', '#', 'q', 'L', 'p', '2', '!', 'x'};
constexpr wxFileOffset kKeyLength = sizeof kKey;

} // namespace

void TWScrambleBytes(void* bytes, size_t size, wxFileOffset position)
{
    auto* data = static_cast<unsigned char*>(bytes);
    // The key phase comes from the file offset, not the call. For example, position 23 starts at
    // kKey[3], as when that byte was written.
    size_t k = static_cast<size_t>(position % kKeyLength);
    for (size_t i = 0; i < size; ++i) {
        data[i] ^= static_cast<unsigned char>(kKey[k]);
        if (++k == kKeyLength)
            k = 0;
    }
}

TWFileEncryptOutputStream::TWFileEncryptOutputStream(const wxString& path)
    : wxFFileOutputStream(path, "wb")
{
}

size_t TWFileEncryptOutputStream::OnSysWrite(const void* buffer, size_t size)
{
    // An empty or unopened write goes to the base class unchanged, which reports its own error.
    if (size == 0 || !m_file || !m_file->IsOpened())
        return wxFFileOutputStream::OnSysWrite(buffer, size);
    wxFileOffset position = m_file->Tell();
    if (position == wxInvalidOffset) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
    // The caller's bytes stay as they are: scramble a copy.
    std::string copy(static_cast<const char*>(buffer), size);
    TWScrambleBytes(copy.data(), size, position);
    return wxFFileOutputStream::OnSysWrite(copy.data(), size);
}

TWFileEncryptInputStream::TWFileEncryptInputStream(const wxString& path)
    : wxFFileInputStream(path, "rb")
{
}

size_t TWFileEncryptInputStream::OnSysRead(void* buffer, size_t size)
{
    if (size == 0 || !m_file || !m_file->IsOpened())
        return wxFFileInputStream::OnSysRead(buffer, size);
    wxFileOffset position = m_file->Tell();
    if (position == wxInvalidOffset) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    // Only the got bytes are unscrambled: a short read leaves the rest of the buffer alone.
    size_t got = wxFFileInputStream::OnSysRead(buffer, size);
    TWScrambleBytes(buffer, got, position);
    return got;
}
