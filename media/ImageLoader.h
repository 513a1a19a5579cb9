#pragma once
// Turns a stream into a picture: GIF first, then BMP, then PNG. The picture comes back at once with
// its size known and is decoded later by the decode worker; DecodeImageNow decodes it on
// the calling thread instead (tests, fuzzing, tools).

#include "markup/Image.h"
#include "media/DecodeWorker.h"
#include "media/ImageStream.h"

namespace zavrik {

// Empty when the stream is no GIF, BMP or PNG this program reads.
ImageRef LoadImage(const Ref<ImageStream>& stream);

// As LoadImage, with every decoding pass run before it returns (within limits). The
// frame-ready observer is called on the calling thread.
ImageRef DecodeImageNow(const Ref<ImageStream>& stream, const DecodeLimits& limits = {});

}  // namespace zavrik
