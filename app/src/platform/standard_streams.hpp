// The three standard streams as the program starts. A program started with
// descriptor 0, 1 or 2 closed hands that number to the next file it opens,
// so the X connection could become "standard error" and any library's
// warning would land in the X protocol stream. Each closed one is opened on
// /dev/null before anything else runs.
#pragma once

namespace zuvano {

// Opens /dev/null on each of the descriptors 0 to 2 that is closed. Leaves
// open ones alone; does nothing when /dev/null cannot be opened.
void ensure_standard_streams();

}  // namespace zuvano
