#ifndef PROCESSSTOP_H
#define PROCESSSTOP_H

class QProcess;

// Ends a helper process: SIGTERM, so it can shut down in order, then a kill
// if it has not ended within wait_ms. Nothing for a process that is not running.
void stopProcess(QProcess &process, int wait_ms);

#endif // PROCESSSTOP_H
