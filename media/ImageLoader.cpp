/*
 * Finds a stream's format by asking each recogniser in turn, then has the matching decoder run,
 * either through the worker's queue or in a loop on the calling thread. Recognition yields the
 * picture, its decode function and its generation together, and they must stay together, since
 * each decode function expects its own kind of picture.
 */
#include "media/ImageLoader.h"

#include "media/BmpDecoder.h"
#include "media/GifDecoder.h"
#include "media/PngDecoder.h"

namespace zavrik {
namespace {

struct Recognized {
    ImageRef picture;
    DecodeFunction decode = nullptr;
    uint32_t generation = 0;
};

Recognized Recognize(const Ref<ImageStream>& stream) {
    if (!stream) {
        return {};
    }
    if (Ref<AnimatedImage> gif = RecognizeGif(stream)) {
        // Read before any decoding is queued, so the passes carry the generation the picture had
        // at recognition.
        const uint32_t generation = gif->Generation();
        return {gif, &DecodeGif, generation};
    }
    if (Ref<BitmapImage> bmp = RecognizeBmp(stream)) {
        const uint32_t generation = bmp->Generation();
        return {bmp, &DecodeBmp, generation};
    }
    if (Ref<BitmapImage> png = RecognizePng(stream)) {
        const uint32_t generation = png->Generation();
        return {png, &DecodePng, generation};
    }
    return {};
}

}  // namespace

ImageRef LoadImage(const Ref<ImageStream>& stream) {
    Recognized found = Recognize(stream);
    if (found.picture) {
        QueueDecode(stream, found.picture, found.decode, found.generation);
    }
    return found.picture;
}

ImageRef DecodeImageNow(const Ref<ImageStream>& stream, const DecodeLimits& limits) {
    Recognized found = Recognize(stream);
    if (!found.picture) {
        return {};
    }
    DecodePass pass;
    pass.generation = found.generation;
    pass.limits = limits;
    // The first pass runs with continuation false; each Continue leads to another pass with it
    // true.
    while (found.decode(*stream, *found.picture, pass) == DecodeResult::Continue) {
        pass.continuation = true;
    }
    return found.picture;
}

}  // namespace zavrik
