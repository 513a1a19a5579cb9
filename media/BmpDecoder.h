#pragma once
// Uncompressed BMP pictures of 1, 4, 8 or 24 bits a pixel, stored bottom-up or top-down.
// Recognition reads the file and information headers, so that the picture's size is known
// at once; the decoding then brings its pixels in one pass. BMP pictures have no
// transparency.

#include "media/BitmapImage.h"
#include "media/DecodeWorker.h"
#include "media/ImageStream.h"

namespace zavrik {

// The picture (its size, no pixels yet) when the stream holds a BMP this decoder reads,
// of at most kMaxPictureSide a side and DecodeLimits{}.maxFramePixels pixels; empty
// otherwise. Reads from the start.
Ref<BitmapImage> RecognizeBmp(const Ref<ImageStream>& stream);

// Decodes the pixels into picture; data cut short leaves the picture without pixels.
DecodeResult DecodeBmpPass(ImageStream& stream, BitmapImage& picture, const DecodePass& pass);

// DecodeBmpPass as a DecodeFunction, for pictures made by RecognizeBmp.
DecodeResult DecodeBmp(ImageStream& stream, Image& picture, const DecodePass& pass);

}  // namespace zavrik
