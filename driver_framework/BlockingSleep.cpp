#include "BlockingSleep.h"

#include <chrono>
#include <thread>

void blockingSleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
