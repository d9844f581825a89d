// Whole reads and writes on a descriptor: short reads and writes retried,
// interrupted calls taken up again, a copy stopped between its chunks.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Writes all of data to fd, short writes retried; false on an error (errno
// says which).
bool TWWriteAll(int fd, const void* data, size_t size);

// Copies what is left to read of in to out; false on a read or write error
// (errno says which), or at a stop (TWStopRequested, errno ECANCELED).
bool TWCopyData(int in, int out);
// Reads up to count bytes of fd at offset, short reads retried, without
// moving the file's position; how many were read: fewer at the end of the
// file, or on an error (errno says which).
size_t TWReadAt(int fd, void* data, size_t count, off_t offset);
