// ReportCaptureError: the capture code's message sink. It discards the message: the library reports
// failures by result only. Alone in its file, so that a test program can link its own recording sink
// in place of this one. Host thread.
#include "capture/capture_engine.h"

namespace quenfel {

void ReportCaptureError(const char*) {}

}  // namespace quenfel
