/* The C layout of every record, checked by a C11 compiler. */
#include <stddef.h>

#include "te_engine.h"

/* These checks run while compiling, so a moved field stops the build with the record's name. The
   numbers assume 8-byte pointers: a pointer at 0 and a length at 8 give 16. */
_Static_assert(sizeof(TeSpan) == 16 && offsetof(TeSpan, len) == 8, "TeSpan");
_Static_assert(sizeof(TeBytes) == 16 && offsetof(TeBytes, len) == 8, "TeBytes");
_Static_assert(sizeof(TeError) == 32, "TeError");
/* The message starts at 16 of 32 bytes, which leaves 16 for its data and len. */
_Static_assert(offsetof(TeError, detail) == 4 && offsetof(TeError, value) == 8 && offsetof(TeError, message) == 16,
               "TeError fields");
_Static_assert(sizeof(TeTime) == 24 && offsetof(TeTime, num) == 8 && offsetof(TeTime, den) == 16, "TeTime");
_Static_assert(sizeof(TeMediaHost) == 48, "TeMediaHost");
/* The size alone would not notice two callbacks swapping places, since both are 8 bytes wide, so
   their offsets are pinned too. */
_Static_assert(offsetof(TeMediaHost, open) == 8 && offsetof(TeMediaHost, read) == 16 &&
                   offsetof(TeMediaHost, seek) == 24 && offsetof(TeMediaHost, size) == 32 &&
                   offsetof(TeMediaHost, close) == 40,
               "TeMediaHost fields");
_Static_assert(sizeof(TeOpenedStream) == 16 && offsetof(TeOpenedStream, seekable) == 8, "TeOpenedStream");
_Static_assert(sizeof(TeCacheHost) == 24 && offsetof(TeCacheHost, read) == 8 && offsetof(TeCacheHost, write) == 16,
               "TeCacheHost");
_Static_assert(sizeof(TeMediaSink) == 32 && offsetof(TeMediaSink, write) == 8 && offsetof(TeMediaSink, seek) == 16 &&
                   offsetof(TeMediaSink, seekable) == 24,
               "TeMediaSink");
/* The time at 32 leaves 24 bytes, the size of TeTime, which makes 56. */
_Static_assert(sizeof(TeFrame) == 56 && offsetof(TeFrame, stride) == 8 && offsetof(TeFrame, data) == 16 &&
                   offsetof(TeFrame, length) == 24 && offsetof(TeFrame, time) == 32,
               "TeFrame");
/* 8 bytes ahead of the frame plus the 56 of TeFrame make 64. */
_Static_assert(sizeof(TePresented) == 64 && offsetof(TePresented, frame) == 8, "TePresented");
_Static_assert(sizeof(TeEvent) == 40 && offsetof(TeEvent, detail) == 8 && offsetof(TeEvent, value) == 16 &&
                   offsetof(TeEvent, message) == 24,
               "TeEvent");
_Static_assert(sizeof(TeJobStatus) == 24 && offsetof(TeJobStatus, succeeded) == 1 &&
                   offsetof(TeJobStatus, frames_done) == 8 && offsetof(TeJobStatus, frames_total) == 16,
               "TeJobStatus");
/* C lets the compiler choose how wide an enumeration is, so the 4 bytes have to be checked. */
_Static_assert(sizeof(TeStatus) == 4 && sizeof(TeEventKind) == 4, "enumerations");
