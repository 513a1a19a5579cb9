/*
 * Holds the decoded frames of an animated picture and composes them at draw time. Decode jobs add
 * frames under PictureLock, so drawing copies the entries it needs under that lock and paints
 * after letting it go. Releasing the frames raises a generation number; a job passes its own
 * number to BeginPass, AppendFrame and MarkComplete, which ignore a stale one. Reload has an
 * effect only after ReleaseBitmaps.
 */
#include "media/AnimatedImage.h"

#include <algorithm>
#include <mutex>

namespace zavrik {

AnimatedImage::AnimatedImage(int width, int height, Ref<ImageStream> stream, DecodeFunction decode)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      stream_(std::move(stream)),
      decode_(decode) {}

// No lock is needed, as width_ and height_ are const.
platform::Size AnimatedImage::GetSize(uint16_t flags) const {
    const int s = (flags & kImageDoubleSize) ? 2 : 1;
    return {width_ * s, height_ * s};
}

void AnimatedImage::Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) {
    DrawPart(dc, point, flags, {0, 0}, GetSize(flags));
}

void AnimatedImage::DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                             platform::Point source, platform::Size size) {
    // The current frame and the run of kept frames right before it, oldest first. Walking
    // back instead of recursing keeps a long run of kept frames off the stack.
    std::vector<Frame> chain;
    {
        std::lock_guard lock(PictureLock());
        const int count = static_cast<int>(frames_.size());
        // This holds only while there are no frames: NextFrame wraps index_, and a release sets it
        // to 0.
        if (index_ >= count) {
            return;
        }
        int first = index_;
        // The flag tested is the predecessor's, not the current frame's. With frames 0 to 3, where
        // only frame 1 isn't kept, drawing frame 3 gives the chain 2, 3.
        while (first > 0 && frames_[static_cast<size_t>(first - 1)].keep) {
            --first;
        }
        // The copied entries hold their own Refs, so a release on another thread can't free the
        // pictures during the loop below.
        chain.assign(frames_.begin() + first, frames_.begin() + index_ + 1);
    }
    const int s = (flags & kImageDoubleSize) ? 2 : 1;
    const platform::Rect part =
        platform::Rect::At(source, size).Intersect({0, 0, width_ * s, height_ * s});
    if (part.Empty()) {
        return;
    }
    for (const Frame& frame : chain) {
        const platform::Size frameSize = frame.picture->GetSize(flags);
        const platform::Rect placed =
            platform::Rect::At({frame.x * s, frame.y * s}, frameSize).Intersect(part);
        if (placed.Empty()) {
            continue;
        }
        // Everything here is in scaled pixels. A frame at x 10, doubled to 20, drawn with source.x
        // 25 and point.x 100, lands at 100 and starts 5 pixels into its own picture; with source.x
        // 15 it lands at 105 and starts at 0.
        frame.picture->DrawPart(dc,
                                {point.x + placed.left - source.x, point.y + placed.top - source.y},
                                flags, {placed.left - frame.x * s, placed.top - frame.y * s},
                                {placed.Width(), placed.Height()});
    }
}

uint16_t AnimatedImage::GetDelay() const {
    std::lock_guard lock(PictureLock());
    if (index_ >= static_cast<int>(frames_.size())) {
        return kNoFrameDelay;
    }
    return frames_[static_cast<size_t>(index_)].picture->Delay();
}

Ref<Image> AnimatedImage::GetFrame(int index) {
    std::lock_guard lock(PictureLock());
    if (index < 0 || index >= static_cast<int>(frames_.size())) {
        return {};
    }
    return frames_[static_cast<size_t>(index)].picture;
}

int AnimatedImage::GetFrameIndex() const {
    std::lock_guard lock(PictureLock());
    return index_;
}

int AnimatedImage::GetFrameCount() const {
    std::lock_guard lock(PictureLock());
    return static_cast<int>(frames_.size());
}

void AnimatedImage::NextFrame() {
    std::lock_guard lock(PictureLock());
    // The wrap counts the frames decoded so far: with three present, index 2 goes to 0 even if
    // more arrive later. With none present the index stays 0.
    ++index_;
    if (index_ >= static_cast<int>(frames_.size())) {
        index_ = 0;
    }
}

void AnimatedImage::ReleaseBitmaps() {
    std::vector<Frame> dropped;  // freed after the lock is let go
    std::lock_guard lock(PictureLock());
    dropped.swap(frames_);
    index_ = 0;
    pixels_ = 0;
    complete_ = false;
    released_ = true;
    ++generation_;  // a job still under way is abandoned
}

void AnimatedImage::ResetFrame() {
    std::lock_guard lock(PictureLock());
    index_ = 0;
}

void AnimatedImage::Reload() {
    uint32_t generation = 0;
    {
        std::lock_guard lock(PictureLock());
        if (!released_ || !decode_) {
            return;
        }
        // Clearing the flag under the lock lets just one caller queue a job per release. The
        // generation is read under the same lock, so any later release makes this job stale.
        released_ = false;
        generation = generation_;
    }
    QueueDecode(stream_, Ref<Image>(this), decode_, generation);
}

bool AnimatedImage::IsComplete() const {
    std::lock_guard lock(PictureLock());
    return complete_;
}

std::vector<AnimatedImage::Frame> AnimatedImage::Frames() const {
    std::lock_guard lock(PictureLock());
    return frames_;
}

uint32_t AnimatedImage::Generation() const {
    std::lock_guard lock(PictureLock());
    return generation_;
}

bool AnimatedImage::BeginPass(uint32_t generation, int& frames, uint64_t& pixels) const {
    std::lock_guard lock(PictureLock());
    // Both tests are needed: after a release, Generation already returns the new number, and until
    // Reload only released_ turns away a job carrying it.
    if (generation != generation_ || released_) {
        return false;
    }
    frames = static_cast<int>(frames_.size());
    pixels = pixels_;
    return true;
}

bool AnimatedImage::AppendFrame(uint32_t generation, Frame frame) {
    std::lock_guard lock(PictureLock());
    if (generation != generation_ || released_) {
        return false;
    }
    const platform::Size size = frame.picture->GetSize(0);
    // Both sides are widened first, so the product is computed in 64 bits. The sum and the list
    // change under one lock, so BeginPass reports a count and a total that match.
    pixels_ += static_cast<uint64_t>(size.cx) * static_cast<uint64_t>(size.cy);
    frames_.push_back(std::move(frame));
    return true;
}

void AnimatedImage::MarkComplete(uint32_t generation) {
    std::lock_guard lock(PictureLock());
    // A stale job must not mark as complete a list that has been emptied or that a newer job is
    // refilling.
    if (generation == generation_ && !released_) {
        complete_ = true;
    }
}

}  // namespace zavrik
