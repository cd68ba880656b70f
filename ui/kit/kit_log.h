// The kit's failure log: one line a failure, with what failed and where, to the debugger and to the
// setup's log (CxLogger) under the tag kUiKitLogTag (util/product_names.h).
#pragma once

namespace ui {

// printf-style (msvcrt semantics: %ls wide, %hs narrow); the format is always a literal of ours.
void KitLog(const wchar_t* format, ...);

}  // namespace ui
