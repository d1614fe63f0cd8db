// Advice for large tables that are filled once from the start (compiler tables, big buffers).
#pragma once
#include <cstddef>

namespace corvane {

// Asks the system to back the whole 2 MiB pieces of [p, p + bytes) with large pages, so that
// filling a table of tens of megabytes takes one page fault per 2 MiB instead of one per
// 4 KiB (each of those costs 15 to 25 us on a virtual machine). Only ranges of at least
// 4 MiB are advised; a system without large pages ignores the advice. Nothing is touched
// and no memory is committed by the call.
void AdviseLargeTable(const void *p, std::size_t bytes);

} // namespace corvane
