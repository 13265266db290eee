#include "Quendry/WorkerThread.h"

WorkerThread::WorkerThread(WorkerHost* owner, wxThreadKind kind)
    // TestDestroy may only be asked on the thread itself.
    : wxThread(kind), run(owner, [this] { return wxThread::This() == this && TestDestroy(); }), host(owner) {}

wxThread::ExitCode WorkerThread::Entry() {
    ReportRunEnd(*host, run.Run());
    return 0;
}
