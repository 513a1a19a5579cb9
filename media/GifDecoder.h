#pragma once
// GIF pictures (GIF87a and GIF89a): recognition reads the signature and the logical
// screen, so that the picture's size is known before any frame is decoded; the decoding
// passes then append the frames one by one. A first pass on a picture without frames ends
// after the first frame and asks for a continuation pass, which reads the data again,
// passes over the frames already there and decodes the rest.

#include "media/AnimatedImage.h"
#include "media/DecodeWorker.h"
#include "media/ImageStream.h"

namespace zavrik {

// The picture (its size, no frames) when the stream starts with "GIF" and a logical
// screen of at most kMaxPictureSide a side; empty otherwise. Reads from the start.
Ref<AnimatedImage> RecognizeGif(const Ref<ImageStream>& stream);

// One decoding pass into picture. Damaged data ends the decoding with the frames decoded
// before it, as does a frame beyond the limits; the picture is then complete.
DecodeResult DecodeGifPass(ImageStream& stream, AnimatedImage& picture, const DecodePass& pass);

// DecodeGifPass as a DecodeFunction, for pictures made by RecognizeGif.
DecodeResult DecodeGif(ImageStream& stream, Image& picture, const DecodePass& pass);

}  // namespace zavrik
