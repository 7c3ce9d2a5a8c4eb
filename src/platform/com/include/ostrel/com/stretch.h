// Stretches: the spans of a thread between two of its event pumps.
//
// The host runs only at a pump (and while a message box is up), so within one stretch the
// thread's own code changes nothing behind its back; other threads and processes still can.
// The file-system service uses this to answer repeated questions about the same item from
// what it read moments before in the same stretch. A stretch begins when a pump returns and
// ends at the thread's next pump, at every change the service makes (on any thread), and at
// the latest one millisecond after it began, as the coarse clock counts (give or take one of
// its steps: a few milliseconds at most),
// so a host that never pumps again is not answered from old reads for long.
#pragma once

#include <cstdint>

#include "ostrel/com/api.h"

extern "C" {

// This thread's open stretch: a number no other stretch of any thread has had, or 0 when none
// is open.
OSTREL_COM_API uint64_t OstrelCurrentStretch(void);
// The pump calls these: End before it runs the host's work, Begin as it returns.
OSTREL_COM_API void OstrelEndStretch(void);
OSTREL_COM_API void OstrelBeginStretch(void);
// Ends the stretch of every thread (the service calls it after each change it makes).
OSTREL_COM_API void OstrelEndAllStretches(void);

}  // extern "C"
