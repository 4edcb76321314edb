// The producer's side of the frame queue: growth instead of drops.
#include "engine/HBMPFifo.h"

#include "diagnostics/Log.h"

bool AppendFrame(CHBMPFifo& fifo, BitmapPtr frame)
{
    const size_t capacity = fifo.GetCapacity();
    const size_t count = fifo.GetCount();
    if (count + 1 >= capacity) {
        if (fifo.Resize(capacity * 2))
            LogTrace("Fifo size reallocated: %d", static_cast<int>(capacity * 2));
    }
    // Only this thread appends, so the room made above is still there.
    return fifo.Append(std::move(frame));
}
