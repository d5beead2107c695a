#pragma once

namespace vekt {

// The desktop program shows snapshots of tens of thousands of items, one
// after another. Each show allocates a few megabytes of rows and lets them
// go again. By default the C library hands such blocks back to the system
// when they are freed, and the next show pays to fault fresh pages in:
// a third of the time of showing a large snapshot. This keeps blocks below
// 8 MB in the heap and up to 32 MB of freed heap for reuse. Larger blocks
// (an unusually big page being read) still go back to the system at once.
// Call once at start, before any thread is started.
void KeepFreedMemoryForReuse();

}  // namespace vekt
