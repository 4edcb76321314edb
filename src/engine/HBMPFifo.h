#pragma once
// The queue of captured frames between the capturer's timer and the encoder
// thread. A queued picture is held by the queue until taken out; what is still
// queued when the queue goes away is released with it.
#include <memory>

#include "engine/TypedFifo.h"
#include "platform/Bitmap.h"

// Shared and const: the capturer keeps the last picture it produced (to hand
// out a copy under contention) while the queue and the encoder own it too; the
// picture is freed once, when the last of them lets go.
using BitmapPtr = std::shared_ptr<const platform::Bitmap>;

class CHBMPFifo : public CTypedFifo<BitmapPtr> {
public:
    using CTypedFifo<BitmapPtr>::CTypedFifo;
    // Pictures still queued are released with their slots.
    ~CHBMPFifo() override = default;
};

using HBMPFifoPtr = std::shared_ptr<CHBMPFifo>;

// The producer's step for one frame: grows the queue (doubling, logged as
// "Fifo size reallocated: %d") when it is about to fill, then appends. False
// only when memory for the growth ran out; the picture is then released.
bool AppendFrame(CHBMPFifo& fifo, BitmapPtr frame);
