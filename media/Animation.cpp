/*
 * Keeps a list of pictures that animate or wait for a first frame, and repaints just the
 * rectangles where they were drawn. DrawImageAt fills the list on the drawing side. The worker
 * loop in Body runs Pass, which counts delays down, advances pictures and marks placements due,
 * and SendRequests then hands their rectangles to the surface. PaintPlacements answers by
 * composing the due placements and clearing the mark. The records, placements and discarded
 * backgrounds are shared by these paths under lock_, and a path that fails to get the lock gives
 * up its work for that call instead of blocking on.
 */
#include "media/Animation.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/QuitSignal.h"
#include "platform/Power.h"

namespace zavrik {

using platform::DeviceContext;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

std::atomic<AnimationService*> installed{nullptr};

}  // namespace

AnimationService::~AnimationService() {
    // The thread has to be joined before the members go, because Body uses them until it returns.
    Shutdown();
}

void AnimationService::SetSurface(AnimationSurface* surface) {
    std::lock_guard lock(surfaceMutex_);
    surface_ = surface;
}

// Drawing and registering are one step: the background has to be copied out of dc before the
// picture covers it, and the saved rectangle has to match what this call drew. Each repaint by a
// view comes through here again and refreshes its placement.
void AnimationService::DrawImageAt(DeviceContext& dc, const ImageRef& image, Point point,
                                   uint16_t flags, uint32_t serial) {
    if (!image) {
        return;
    }
    const bool complete = image->IsComplete();
    const int frames = image->GetFrameCount();
    const bool still = (flags & kImageStill) != 0;
    // Registers a picture that is unfinished or has several frames, unless it is drawn still and
    // already has a frame. A still drawing of a five-frame picture is not registered, while a
    // still drawing with no frame yet is, so that FrameReady can show it.
    if (!((!complete || frames > 1) && (!still || frames == 0))) {
        // A finished one-frame picture, or a still drawing of one that has frames: this
        // occurrence no longer animates.
        Withdraw(image, serial);
        image->Draw(dc, point, flags);
        return;
    }
    if (!still && !complete) {
        image->Reload();  // queues decoding again when the frames were released
    }
    bool start = false;
    {
        WriteGuard guard(lock_);
        // Without the lock the picture is still drawn, but its placement is not registered or
        // refreshed by this call.
        if (!guard) {
            image->Draw(dc, point, flags);
            return;
        }
        // Frees what earlier calls let go. The background that DiscardBackground gives up further
        // down stays in the list until the next draw or paint.
        discarded_.clear();
        Record* record = FindRecord(image.get());
        if (!record) {
            // The countdown starts at the delay of the frame being drawn, so that frame gets its
            // whole time before the first NextFrame.
            records_.push_back(Record{image->GetDelay(), image, {}, false});
            record = &records_.back();
        } else if (record->retired) {
            // Drawn again after it was dropped: it counts as a new record.
            record->retired = false;
            record->countdown = image->GetDelay();
        }
        // The serial identifies the occurrence, so repainting the same text updates its placement
        // instead of adding a second one.
        auto found = std::find_if(record->placements.begin(), record->placements.end(),
                                  [serial](const Placement& p) { return p.serial == serial; });
        if (found == record->placements.end()) {
            record->placements.emplace_back();
            found = record->placements.end() - 1;
            found->serial = serial;
        }
        Placement& placement = *found;
        // Overwriting the flags also ends a pause set by PauseAndShift, unless the caller passes
        // kImagePaused itself.
        placement.x = point.x;
        placement.y = point.y;
        placement.flags = flags;
        placement.due = false;  // the current frame is drawn below
        DiscardBackground(placement);

        // Only the part inside the clip box can be copied. A 32 by 32 picture at (10, 10) with a
        // clip box ending at 30 saves 10 to 30 both ways, a 20 by 20 background, and later frames
        // are limited to that part. If nothing is visible or no context can be made, saved stays
        // empty and the placement gets no redraws until it is drawn again.
        const Rect rect = Rect::At(point, image->GetSize(flags)).Intersect(dc.ClipBox());
        if (!rect.Empty()) {
            const Size size{rect.Width(), rect.Height()};
            if (auto background = dc.CreateCompatible(size)) {
                background->BitBlt({0, 0}, size, dc, {rect.left, rect.top});
                placement.background = std::move(background);
                placement.saved = rect;
            }
        }
        image->Draw(dc, point, flags);

        // The flag is set under lock_, so two registrations cannot both decide to start the
        // thread. StartThread is called after the guard is gone, because it joins the old thread
        // and takes lock_ itself when starting fails.
        if (!threadRunning_.load() && !stopping_.load() && !GetQuitSignal().IsQuitting()) {
            threadRunning_.store(true);
            start = true;
        }
    }
    if (start) {
        StartThread();
    }
}

// Removes the one placement with this serial, and the record too if it was the last. The thread is
// not stopped here; it ends by itself when Pass finds no live record.
void AnimationService::Withdraw(const ImageRef& image, uint32_t serial) {
    if (!image) {
        return;
    }
    WriteGuard guard(lock_);
    if (!guard) {
        return;
    }
    Record* record = FindRecord(image.get());
    if (!record) {
        return;
    }
    for (size_t i = 0; i < record->placements.size(); ++i) {
        if (record->placements[i].serial == serial) {
            RemovePlacement(*record, i);
            break;
        }
    }
    EraseEmptyRecords();
}

// Passes advance as false to RedrawRecord, so the new frame is shown without moving the picture
// on. A retired record is skipped, since its last redraw was already marked.
void AnimationService::FrameReady(Image& picture) {
    Requests requests;
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return;
        }
        Record* record = FindRecord(&picture);
        if (!record || record->retired) {
            return;
        }
        // A picture registered before its first frame has no countdown yet; from here on the
        // thread can time it.
        if (record->countdown == kNoFrameDelay) {
            record->countdown = picture.GetDelay();
        }
        RedrawRecord(*record, false, requests);
        EraseEmptyRecords();
    }
    SendRequests(requests);
}

void AnimationService::PauseAndShift(const Rect& rect, int dx, int dy) {
    WriteGuard guard(lock_);
    if (!guard) {
        return;
    }
    for (Record& record : records_) {
        for (Placement& p : record.placements) {
            if (!p.saved.Intersects(rect)) {
                continue;
            }
            p.flags = static_cast<uint16_t>(p.flags | kImagePaused);
            p.x += dx;
            p.y += dy;
            p.saved = p.saved.Offset(dx, dy);
            // With rect.left 0, a placement saved at 10 to 42 and moved by -30 becomes -20 to 12.
            // cutLeft is then 20, and 0 to 12 remains to be redrawn. The left edge is kept in
            // saved and only offset by the cut, so the background copy still lines up, and
            // scrolling back by 30 brings the cut to 0 again.
            p.cutLeft = std::max(0, rect.left - p.saved.left);
            p.cutTop = std::max(0, rect.top - p.saved.top);
            // What moved out on the right or below would otherwise be redrawn over
            // whatever lies beside the area; the left and top are cut by the offsets.
            p.saved.right = std::max(p.saved.left, std::min(p.saved.right, rect.right));
            p.saved.bottom = std::max(p.saved.top, std::min(p.saved.bottom, rect.bottom));
        }
    }
}

void AnimationService::ResumeAll() {
    Requests requests;
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return;
        }
        for (Record& record : records_) {
            for (Placement& p : record.placements) {
                p.flags = static_cast<uint16_t>(p.flags & ~kImagePaused);
                // A redraw skipped while paused is asked for again at the new place.
                if (p.due) {
                    MarkDue(p, requests);
                }
            }
        }
    }
    SendRequests(requests);
}

// A placement is composed once however many requests were made for it: the first matching area
// clears due, and later ones find nothing to do. One that is paused or outside the area keeps its
// mark.
void AnimationService::PaintPlacements(DeviceContext& screen, const Rect& area) {
    WriteGuard guard(lock_);
    if (!guard) {
        return;
    }
    for (Record& record : records_) {
        for (size_t i = 0; i < record.placements.size();) {
            Placement& p = record.placements[i];
            if (!p.due || (p.flags & kImagePaused) != 0 || !VisibleRect(p).Intersects(area)) {
                ++i;
                continue;
            }
            Compose(screen, *record.picture, p);
            p.due = false;
            // Still placements only waited for this; a dropped record only for its last
            // redraw.
            if ((p.flags & kImageStill) != 0 || record.retired) {
                // Removal shifts the next placement into position i, so the index must not move
                // on.
                RemovePlacement(record, i);
                continue;
            }
            ++i;
        }
    }
    // Records are erased only after the loops, as erasing inside them would invalidate the
    // iteration.
    EraseEmptyRecords();
    discarded_.clear();
}

void AnimationService::SetDisplayOn(bool on) {
    // Nothing wakes the thread here. It sees the change after its current sleep, which can be up
    // to kDisplayOffWaitMs long when the display was off.
    displayOn_.store(on);
}

void AnimationService::Shutdown() {
    // The order matters. With stopping_ set first, a StartThread that gets startMutex_ later
    // starts nothing, and one that already holds it finishes starting before this call joins.
    // Setting wake_ keeps the join from waiting out a sleep.
    stopping_.store(true);
    wake_.Set();
    std::lock_guard start(startMutex_);
    worker_.Join();
}

bool AnimationService::IsRunning() const {
    // The flag covers the time before the worker has started, and the worker's own state covers
    // the time after Pass cleared the flag but the body has not yet returned.
    return threadRunning_.load() || worker_.IsRunning();
}

size_t AnimationService::PlacementCount() const {
    // Gives 0 when the lock is not obtained, so 0 does not prove that the list is empty.
    WriteGuard guard(lock_);
    size_t count = 0;
    if (guard) {
        for (const Record& record : records_) {
            count += record.placements.size();
        }
    }
    return count;
}

// Finds retired records too, which lets DrawImageAt revive one. The pointer is good only until
// records_ is added to or erased from.
AnimationService::Record* AnimationService::FindRecord(const Image* picture) {
    for (Record& record : records_) {
        if (record.picture.get() == picture) {
            return &record;
        }
    }
    return nullptr;
}

// Moves the background to discarded_ instead of destroying it, as the caller may be the worker or
// the decoder. Resetting saved and the cuts makes the placement count as having nothing to redraw.
void AnimationService::DiscardBackground(Placement& placement) {
    if (placement.background) {
        discarded_.push_back(std::move(placement.background));
    }
    placement.saved = {};
    placement.cutLeft = 0;
    placement.cutTop = 0;
}

// Erasing invalidates references to the record's placements, so loops must fetch the element at
// the index anew.
void AnimationService::RemovePlacement(Record& record, size_t index) {
    DiscardBackground(record.placements[index]);
    record.placements.erase(record.placements.begin() + static_cast<std::ptrdiff_t>(index));
}

// Leaves the record itself in records_ even when it ends up empty, because Pass is iterating over
// the list; EraseEmptyRecords removes it afterwards.
void AnimationService::DropRecordLocked(Record& record) {
    // Placements whose redraw is already asked for stay until it is painted.
    for (size_t i = 0; i < record.placements.size();) {
        if (record.placements[i].due) {
            ++i;
        } else {
            RemovePlacement(record, i);
        }
    }
    record.retired = true;
}

void AnimationService::EraseEmptyRecords() {
    std::erase_if(records_, [](const Record& record) { return record.placements.empty(); });
}

// Retired records do not count, so the thread may end while their last redraw still waits to be
// painted.
bool AnimationService::HasLiveRecords() const {
    return std::any_of(records_.begin(), records_.end(),
                       [](const Record& record) { return !record.retired; });
}

// Only the left and top need an offset, because PauseAndShift shortens saved itself on the right
// and bottom.
Rect AnimationService::VisibleRect(const Placement& p) {
    if (!p.background) {
        return {};
    }
    if (p.saved.Width() - p.cutLeft < 1 || p.saved.Height() - p.cutTop < 1) {
        return {};
    }
    return {p.saved.left + p.cutLeft, p.saved.top + p.cutTop, p.saved.right, p.saved.bottom};
}

bool AnimationService::MarkDue(Placement& placement, Requests& requests) {
    const Rect visible = VisibleRect(placement);
    if (visible.Empty()) {
        return false;
    }
    placement.due = true;
    requests.push_back(visible);
    return true;
}

// The picture moves on if at least one placement is neither paused nor still, even when none of
// them is visible. If all are paused or still, it stays on its frame.
void AnimationService::RedrawRecord(Record& record, bool advance, Requests& requests) {
    bool advanced = false;
    for (size_t i = 0; i < record.placements.size();) {
        Placement& p = record.placements[i];
        if ((p.flags & kImagePaused) != 0) {
            ++i;
            continue;
        }
        const bool still = (p.flags & kImageStill) != 0;
        if (advance && !still && !advanced) {
            record.picture->NextFrame();  // once per record, however many placements
            advanced = true;
        }
        if (!MarkDue(p, requests) && still) {
            RemovePlacement(record, i);  // nothing to redraw it into: it is done
            continue;
        }
        ++i;
    }
}

void AnimationService::Compose(DeviceContext& screen, Image& picture, Placement& p) {
    const Rect visible = VisibleRect(p);
    if (visible.Empty()) {
        return;
    }
    const Size size{visible.Width(), visible.Height()};
    const auto buffer = screen.CreateCompatible(size);
    if (!buffer) {
        return;
    }
    // Always over the saved background, so that transparent pixels and frames disposed to
    // the background show what was behind the picture, not the frame before.
    buffer->BitBlt({0, 0}, size, *p.background, {p.cutLeft, p.cutTop});
    // Converts window coordinates to buffer coordinates. A picture at x 10 whose saved part begins
    // at 15 is drawn at -5, so its first five columns fall outside the buffer.
    picture.Draw(*buffer, {p.x - p.saved.left - p.cutLeft, p.y - p.saved.top - p.cutTop},
                 static_cast<uint16_t>(p.flags & ~kImagePaused));
    screen.BitBlt({visible.left, visible.top}, size, *buffer, {0, 0});
}

void AnimationService::SendRequests(const Requests& requests) {
    if (requests.empty()) {
        return;
    }
    // The mutex is held during the calls and is not recursive, so RequestRedraw must not call
    // SetSurface on the same thread.
    std::lock_guard lock(surfaceMutex_);
    if (!surface_) {
        return;
    }
    for (const Rect& rect : requests) {
        surface_->RequestRedraw(rect);
    }
}

void AnimationService::StartThread() {
    std::lock_guard start(startMutex_);
    bool started = false;
    if (!stopping_.load()) {
        worker_.Join();  // a body that has decided to end only has to return
        started = worker_.Start([this] { Body(); });
    }
    // Takes back the flag DrawImageAt set, so that a later registration can try to start the
    // thread again.
    if (!started) {
        WriteGuard guard(lock_);
        threadRunning_.store(false);
    }
}

bool AnimationService::DisplayOff() const {
    return !displayOn_.load() || platform::GetPower().DisplayOff();
}

bool AnimationService::Sleep(uint32_t ms) {
    if (stopping_.load()) {
        return false;
    }
    // A zero tick skips the wait that would notice quitting, so the signal is checked directly.
    if (ms == 0) {
        std::this_thread::yield();
        return !stopping_.load() && !GetQuitSignal().IsQuitting();
    }
    const WakeReason reason = GetQuitSignal().WaitQuitOr(wake_, ms);
    // Shutdown ends the wait through wake_, which is not the Stop reason, so stopping_ has to be
    // read again.
    return reason != WakeReason::Stop && !stopping_.load();
}

// Handles the records whose countdown reached 0, then subtracts the smallest remaining countdown
// from all live records and returns it as the time to sleep. Delays of 40 and 100 give a tick of
// 40 and leave 0 and 60; the next pass advances the first picture, and again 40 is the least.
bool AnimationService::Pass(uint32_t& tick, Requests& requests) {
    WriteGuard guard(lock_);
    if (!guard) {
        tick = kMaxTickMs;  // try again on the next tick
        return true;
    }
    if (!HasLiveRecords()) {
        // Cleared under the same lock as the check, so a registration either comes before it and
        // keeps the thread alive, or comes after it and starts a new one.
        threadRunning_.store(false);
        return false;
    }
    const bool displayOn = !DisplayOff();
    // The cap splits long delays: a lone countdown of 250 is slept as 100, 100 and 50.
    uint16_t least = kMaxTickMs;
    for (Record& record : records_) {
        if (record.retired) {
            continue;
        }
        Image& picture = *record.picture;
        if (record.countdown == kNoFrameDelay) {
            record.countdown = picture.GetDelay();
        }
        if (record.countdown == 0) {
            if (displayOn) {
                RedrawRecord(record, true, requests);
            }
            // Read after RedrawRecord, so that it is the delay of the frame now current. With the
            // display off the picture has not moved and its frame's delay is counted again.
            record.countdown = picture.GetDelay();
            if (picture.IsComplete() && picture.GetFrameCount() < 2) {
                DropRecordLocked(record);
                // Skips the minimum below, where a finished picture's delay of 0 would turn the
                // tick into 0.
                continue;
            }
        }
        if (record.countdown != kNoFrameDelay) {
            least = std::min(least, record.countdown);
        }
    }
    for (Record& record : records_) {
        if (!record.retired && record.countdown != kNoFrameDelay) {
            record.countdown = static_cast<uint16_t>(record.countdown - least);
        }
    }
    EraseEmptyRecords();
    tick = least;
    return true;
}

// Alternates one pass with one sleep. With the display off it waits first but still makes the
// pass, so countdowns go on and an empty list still ends the thread.
void AnimationService::Body() {
    Requests requests;
    for (;;) {
        if (DisplayOff() && !Sleep(kDisplayOffWaitMs)) {
            break;
        }
        uint32_t tick = kMaxTickMs;
        requests.clear();
        if (!Pass(tick, requests)) {
            // Must not go on to the code after the loop: Pass already cleared the flag, and a
            // registration may have set it again for the next thread.
            return;  // nothing animates; the next registration starts a new thread
        }
        SendRequests(requests);
        if (!Sleep(tick)) {
            break;
        }
    }
    // Quitting or shut down: mark it under the lock, so that a registration sees either a
    // running thread or none.
    WriteGuard guard(lock_);
    threadRunning_.store(false);
}

// Keeps only the pointer, so the service has to stay alive until null or another service is
// installed.
void InstallAnimationService(AnimationService* service) {
    installed.store(service);
    SetImagePlacements(service);
}

AnimationService* CurrentAnimationService() {
    return installed.load();
}

}  // namespace zavrik
