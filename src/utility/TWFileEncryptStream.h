// File streams whose every byte is combined with a fixed 10-character key
// by its position in the file (ftp.cfg's format).
//
// The scrambling happens where the bytes meet the file (OnSysWrite /
// OnSysRead, with the file's own position), so the toolkit's buffering,
// Peek, Ungetch and seeking see plain bytes and any split of the data into
// calls gives the same file.  The key is part of the file format, not a
// secret: it only keeps the file from being read at a glance.
#pragma once

#include <wx/wfstream.h>

class TWFileEncryptOutputStream : public wxFFileOutputStream
{
public:
    // Opens path with mode "wb": created when missing, emptied when present.
    explicit TWFileEncryptOutputStream(const wxString& path);

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;
};

class TWFileEncryptInputStream : public wxFFileInputStream
{
public:
    // Opens path with mode "rb".
    explicit TWFileEncryptInputStream(const wxString& path);

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
};

// Combines size bytes, the first of which lies at file offset position,
// with the key in place.  The combination undoes itself.
void TWScrambleBytes(void* bytes, size_t size, wxFileOffset position);
