// The C library allocator's route for large blocks, fixed for the whole run.
#pragma once

// Called once at the program's start, before any large block is allocated. glibc maps
// each block of 128 KiB or more on its own, but raises that size to that of every such
// block freed: after a file read whole and freed, later large blocks (the online
// invoices' text chunks) come from the heap instead, so that where they lie, and how
// many huge pages they take, depends on what the run freed before. Fixed at the
// starting size, every large block is mapped on its own and given back when freed.
void FixLargeBlockRoute();
