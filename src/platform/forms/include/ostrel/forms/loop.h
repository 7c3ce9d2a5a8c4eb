/* The calling thread's event loop for a foreign loop or language: plain C names.
 *
 * A graphical toolkit's loop, or a scripting language, carries this thread's loop (the one on
 * which the control's timer lives) with two calls: OstrelLoopNextDeadline says how long the
 * foreign loop may sleep before it must call OstrelLoopRunDue, which runs what is due (posted
 * tasks, timers whose time has come) and returns at once. A host whose own events must go on
 * while a member pumps (the tree clear calls the pump before each item) installs a pump hook:
 * it runs at the start of every pump, so the host processes its own events there.
 *
 * Each call acts on the calling thread's loop and makes it on first use. The header is C11. */
#ifndef OSTREL_FORMS_LOOP_H
#define OSTREL_FORMS_LOOP_H

#include <stdint.h>

#include "ostrel/forms/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds until something is due: 0 when a task is posted or a timer is due now, -1 when
 * nothing is posted and no timer is armed (sleep until the host's own next event). */
OSTREL_FORMS_API int64_t OstrelLoopNextDeadline(void);

/* Runs what is due now and returns at once (the platform's DoEvents). */
OSTREL_FORMS_API void OstrelLoopRunDue(void);

/* Nonzero while a timer is armed or a task is posted. */
OSTREL_FORMS_API int OstrelLoopIsBusy(void);

/* Runs the loop for `milliseconds`, sleeping while nothing is due (0: what is due now). */
OSTREL_FORMS_API void OstrelLoopRunFor(int64_t milliseconds);

/* Runs the loop until no timer is armed and nothing is posted, or `milliseconds` have
 * passed. Returns 1 when it became idle, 0 at the limit. */
OSTREL_FORMS_API int OstrelLoopRunUntilIdle(int64_t milliseconds);

/* The function run at the start of every pump of this thread, with `context`; null removes it.
 * It must not throw across this boundary (a C++ host catches inside it). */
typedef void (*OstrelPumpHook)(void* context);
OSTREL_FORMS_API void OstrelLoopSetPumpHook(OstrelPumpHook hook, void* context);

/* The function run after each tick of a timer of this thread, once its handler has returned,
 * with `context` and the timer's number; null removes it. It must not throw either. */
typedef void (*OstrelTimerHook)(void* context, uint64_t timer);
OSTREL_FORMS_API void OstrelLoopSetTimerHook(OstrelTimerHook hook, void* context);

/* The number of the newest timer made on this thread (0 before the first): a host that reads
 * it before and after it creates a control knows the control's timers by their numbers. */
OSTREL_FORMS_API uint64_t OstrelLoopNewestTimer(void);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_FORMS_LOOP_H */
