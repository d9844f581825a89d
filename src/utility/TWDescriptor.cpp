/*
 * Drives write, read and pread in loops until each request is whole, retrying EINTR; TWCopyData
 * feeds each chunk it reads through TWWriteAll.
 */
#include "TWDescriptor.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

#include "TWStop.h"

bool TWWriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, p, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool TWCopyData(int in, int out)
{
    std::vector<char> buffer(256 * 1024);
    while (true) {
        // Checked before every 256 KiB read, so a stop ends the copy between chunks.
        if (TWStopRequested()) {
            errno = ECANCELED;
            return false;
        }
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of input and success; a failed read leaves its errno.
        if (got <= 0)
            return got == 0;
        if (!TWWriteAll(out, buffer.data(), static_cast<size_t>(got)))
            return false;
    }
}

size_t TWReadAt(int fd, void* data, size_t count, off_t offset)
{
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, p + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file and an error both end the loop here, returning the bytes read so far.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}
