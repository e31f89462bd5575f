#pragma once

#include <string>

#include "text/file.hpp"

// The failure code of a system error while reading or writing a file.
int CodeForWriteError(int error);

// Reads every byte behind a handle from offset 0; a failing read throws its
// code, and memory running out throws std::bad_alloc.
void ReadAllBytes(int handle, std::string& into);

// The reply's file mapped into the run's memory; empty where the system
// refuses. ReplyPagesLost tells whether reading it met a page the file
// could not give.
ReplyMemory MapReplyFile(int handle, std::size_t size);

// Whether `bytes` is the start of the mapped reply.
bool MapsReplyFile(const char* bytes);

// For the SIGBUS handler: when `address` lies in the mapped reply, the rest
// of it becomes zero pages, which read as NULs, so the read goes on and
// ReplyPagesLost turns true; false for any other address.
bool CoverLostReplyPages(const void* address);
