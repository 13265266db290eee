// The C library allocator's route for large blocks, fixed for the whole run.
#pragma once

// Called once at the program's start, before any large block is allocated. glibc maps
// each block from 128 KiB on its own, but raises that size to that of every such block
// freed: after a file read whole and freed, later large blocks (the online invoices'
// text chunks) come from the heap instead, so that where they lie, and how many huge
// pages they take, depends on what the run freed before. Fixed, the route of a block
// depends on its size alone.
void FixLargeBlockRoute();
