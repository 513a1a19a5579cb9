#pragma once
// The background decode worker: one thread that fills pictures in after LoadImage has
// returned them with only their size known. It serves two job lists, each taken from its
// end (the newest request first): first passes, then continuations. A GIF's first pass
// decodes only its first frame and queues the rest as a continuation, so the first frame
// of every picture on screen comes before the remaining frames of any picture. A job whose
// picture nobody else holds any more is dropped undecoded. The thread ends when both lists
// are empty and starts again with the next job.
//
// Every appended frame is announced to the frame-ready observer (the animation service)
// on the decoding thread; the observer must not draw from there.

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/RefCounted.h"
#include "markup/Image.h"
#include "media/ImageStream.h"

namespace zavrik {

// Bounds that keep a damaged or hostile picture from taking unbounded memory or time.
struct DecodeLimits {
    uint64_t maxFramePixels = uint64_t{1} << 24;    // one frame's width x height
    uint64_t maxPicturePixels = uint64_t{1} << 24;  // all frames of one picture together
    uint32_t maxFrames = 10000;
};

// A side of a GIF logical screen or a BMP beyond this is not taken as a picture; a GIF
// frame with a longer side ends the decoding (the frames before it stay).
inline constexpr int kMaxPictureSide = 4096;

struct DecodePass {
    bool continuation = false;  // the job came from the continuation list
    uint32_t generation = 0;    // the picture's generation when the job was queued
    DecodeLimits limits;
    const std::atomic<bool>* stop = nullptr;  // set when the decoding must end early

    bool StopRequested() const { return stop && stop->load(std::memory_order_relaxed); }
};

enum class DecodeResult : uint8_t {
    Done,      // finished (complete, or abandoned because the picture changed)
    Continue,  // queue the job on the continuation list
};

// One decoding pass over a rewound stream.
using DecodeFunction = DecodeResult (*)(ImageStream& stream, Image& picture,
                                        const DecodePass& pass);

// Queues a first-pass job and starts the worker when it is not running. Jobs for a
// picture whose frames have been released since (another generation) are dropped.
void QueueDecode(Ref<ImageStream> stream, ImageRef picture, DecodeFunction decode,
                 uint32_t generation);
// Drops the queued jobs, ends the job in progress at its next frame and waits for the
// thread. A later job starts the worker again. The process also stops it at exit.
void StopDecodeWorker();
bool DecodeWorkerRunning();
// Jobs waiting in both lists (not the one being decoded).
size_t QueuedDecodeJobs();

// Called with each picture that has a new frame (or its decoded bitmap), on the thread
// that decoded it. Null removes the observer; once the call returns the previous observer
// is not running any more and will not be called.
void SetFrameReadyObserver(std::function<void(Image&)> observer);
void NotifyFrameReady(Image& picture);

}  // namespace zavrik
