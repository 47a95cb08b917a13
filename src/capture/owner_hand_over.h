// Graphs closed on a thread other than the one that built them. Windows belong to the thread that
// made them: the platform's video window was made on the opening thread, the hidden preview window
// too, and giving them up or destroying them sends that thread messages and waits for its answer,
// which never comes while that thread waits without dispatching (a console host joining the thread
// that closes). So such a close only stops the graph, and hands the stopped graph to its builder:
// it waits in a list, and the builder's message-only hand-over window is posted a message that
// makes the builder finish it the next time it dispatches messages. The builder also finishes its
// graphs when it next opens or closes; a graph whose builder has ended (its windows went with it)
// is finished by whichever thread opens or closes next. Any host thread.
#pragma once

#include <windows.h>

#include "capture/capture_engine.h"

namespace quenfel {

// Adds a stopped graph to the list and tells its builder (takes ownership).
void HandToBuilder(DetachedGraph* graph);

// Releases the listed graphs this thread built, with their hidden and hand-over windows, and those
// whose builders have ended. Runs the host's window procedure (the hidden window is of the host's
// class): call it without the scanner lock.
void FinishHandedOverGraphs();

// The opening thread's hand-over window: message-only, of a class of this module, so only once the
// module is pinned (its window procedure must stay mapped). Null when none can be made; the
// builder then finishes a graph closed elsewhere only when it next opens or closes.
HWND MakeHandOverWindow();

}  // namespace quenfel
