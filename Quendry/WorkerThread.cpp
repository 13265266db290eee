/*
 * Runs the owner's synchronisation run on this thread, then reports its end to the host.
 */
#include "Quendry/WorkerThread.h"

WorkerThread::WorkerThread(WorkerHost* owner, wxThreadKind kind) : wxThread(kind), run(owner), host(owner) {}

wxThread::ExitCode WorkerThread::Entry() {
    ReportRunEnd(*host, run.Run());
    return 0;
}
