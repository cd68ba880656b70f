// The kit's failure log: one line a failure, with what failed and where.
#pragma once

namespace ui {

// printf-style (msvcrt semantics: %ls wide, %hs narrow); the format is always a literal of ours.
void KitLog(const wchar_t* format, ...);

}  // namespace ui
