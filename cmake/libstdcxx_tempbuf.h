// Read first by every C++ file that clang compiles: libstdc++ 12's std::stable_sort calls its own
// std::get_temporary_buffer, which C++20 deprecates, and clang reports that inside the library's
// header on every sort. The warning is off for that one header alone; the project's own uses of
// deprecated names still warn.
#pragma once

#if defined(__clang__) && __has_include(<bits/stl_tempbuf.h>)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <bits/stl_tempbuf.h>
#pragma clang diagnostic pop
#endif
