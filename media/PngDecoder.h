#pragma once
// PNG pictures (through libpng), as today's emoticon themes ship them. Recognition reads the
// signature and the header chunk, so that the picture's size is known at once; the decoding
// brings its pixels in one pass. An animated PNG shows its default image only.
//
// A picture in this program is opaque or masked, never partly transparent: a pixel whose
// alpha is below 128 becomes masked (transparent), every other pixel opaque with its colour
// as stored. A picture without such pixels has no mask at all.

#include "media/BitmapImage.h"
#include "media/DecodeWorker.h"
#include "media/ImageStream.h"

namespace zavrik {

// The picture (its size, no pixels yet) when the stream starts with the PNG signature and a
// header chunk of at most kMaxPictureSide a side and DecodeLimits{}.maxFramePixels pixels;
// empty otherwise. Reads from the start.
Ref<BitmapImage> RecognizePng(const Ref<ImageStream>& stream);

// Decodes the pixels into picture; damaged or cut data leaves the picture without pixels.
DecodeResult DecodePngPass(ImageStream& stream, BitmapImage& picture, const DecodePass& pass);

// DecodePngPass as a DecodeFunction, for pictures made by RecognizePng.
DecodeResult DecodePng(ImageStream& stream, Image& picture, const DecodePass& pass);

}  // namespace zavrik
