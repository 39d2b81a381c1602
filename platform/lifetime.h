// The library's life in a Win32 process: what process attach makes and process detach
// destroys. DllMain calls these; test programs that link the library's objects directly
// call them themselves.
#pragma once

#include <cstddef>

namespace qk {

struct LoadSizes {
    size_t text_heap = 4000;  // initial sizes of the two growable heaps
    size_t list_heap = 1024;
    size_t text_buffer = 64000;
};

// Creates the text heap and the window-list heap, registers the common controls and
// allocates the text buffer. Whatever of it fails, boxes still show: texts then go to
// a static buffer, and windows that cannot be listed are not disabled.
void attach_process(const LoadSizes& sizes = {});
// Destroys both heaps, the text buffer with its heap.
void detach_process();

// Entries in the disabled-window list, of every thread; 0 whenever no box is up.
int disabled_window_count();

}  // namespace qk
