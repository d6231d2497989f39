#ifndef BLOCKINGSLEEP_H
#define BLOCKINGSLEEP_H

// Blocks the calling thread for ms milliseconds (nothing for ms <= 0). A
// request runs without an event loop, so every wait of the driver is one of these.
void blockingSleep(int ms);

#endif // BLOCKINGSLEEP_H
