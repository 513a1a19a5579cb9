#pragma once
// The animation service: animated smileys and icons play inside ordinary Markup text without
// the views redrawing themselves. Whoever draws a picture through DrawImageAt registers where
// it went; the service keeps a copy of the background under it and, frame by frame, gets just
// that rectangle repainted with the new frame composed over the copy. A picture drawn before
// its first frame is decoded shows as soon as FrameReady says the frame is there.
//
// Threads. The service's own thread only keeps time: it counts each picture's frame delay
// down, advances the picture, marks its placements due and asks the surface for a redraw of
// their rectangles. It never draws. Drawing happens on the user-interface thread, which is
// the only one allowed to paint: the window answers a redraw request on its loop by calling
// PaintPlacements on its back buffer for that rectangle and showing the rectangle. FrameReady
// (decode worker) likewise marks and requests only.
//
// Locks: the service lock (a bounded RwLock taken for writing) before a picture's own lock;
// redraw requests are made after the service lock is released, under a small lock of their
// own that SetSurface also takes, so that a surface being removed is not called afterwards.
// Nothing waits for the thread while holding the service lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/RwLock.h"
#include "core/WaitEvent.h"
#include "core/WorkerThread.h"
#include "markup/Image.h"
#include "markup/ImageSources.h"
#include "platform/DeviceContext.h"
#include "platform/Geometry.h"

namespace zavrik {

// The window's side: where frame changes are sent.
class AnimationSurface {
public:
    virtual ~AnimationSurface() = default;
    // Any thread. The window posts it to its loop and there repaints only that rectangle:
    // PaintPlacements into the back buffer, then the rectangle to the screen.
    virtual void RequestRedraw(const platform::Rect& rect) = 0;
};

class AnimationService final : public ImagePlacements {
public:
    // The thread sleeps at most this long at a time.
    static constexpr uint16_t kMaxTickMs = 100;
    // While the display is off the thread looks again after this long.
    static constexpr uint32_t kDisplayOffWaitMs = 1000;

    AnimationService() = default;
    ~AnimationService() override;
    AnimationService(const AnimationService&) = delete;
    AnimationService& operator=(const AnimationService&) = delete;

    // Null stops the requests (the window is going away); waits for a request in progress.
    void SetSurface(AnimationSurface* surface);

    // User-interface thread. Registers the placement `serial` when the picture animates or
    // still waits for its first frame, saves the background under it from `dc` (as far as
    // the clip box lets it) and draws the current frame; otherwise withdraws the placement
    // and only draws.
    void DrawImageAt(platform::DeviceContext& dc, const ImageRef& image, platform::Point point,
                     uint16_t flags, uint32_t serial) override;
    // The placement is no longer on screen; a picture left without placements is let go.
    void Withdraw(const ImageRef& image, uint32_t serial) override;

    // Any thread (the decode worker, after each new frame): the picture's placements are
    // redrawn with the frame it shows now, without advancing it.
    void FrameReady(Image& picture);

    // User-interface thread, before content inside `rect` scrolls by (dx, dy) or a screen
    // transition covers it (0, 0): the placements saved there stop being redrawn and move
    // with the content; what moved out to the left or above `rect` is cut off.
    void PauseAndShift(const platform::Rect& rect, int dx, int dy);
    // The scroll or transition is over: every placement is redrawn again from its next frame.
    void ResumeAll();

    // User-interface thread, the answer to RequestRedraw: composes each placement waiting to
    // be redrawn whose rectangle meets `area` into `screen` (the window's back buffer) over
    // its saved background. Placements that only waited for a first frame go afterwards.
    void PaintPlacements(platform::DeviceContext& screen, const platform::Rect& area);

    // The window is shown (true) or hidden or minimised (false). While it is hidden, or the
    // power manager says the display is off, frames do not change; countdowns go on.
    void SetDisplayOn(bool on);

    // Ends the thread and joins it; afterwards nothing starts it again. Also called by the
    // destructor.
    void Shutdown();

    // The thread is running (or about to): true from the first registration until it has
    // ended on its own, by Shutdown or by the quit signal.
    bool IsRunning() const;
    // Every registered placement, for tests and diagnostics.
    size_t PlacementCount() const;

private:
    struct Placement {
        uint32_t serial = 0;
        uint16_t flags = 0;
        int x = 0;
        int y = 0;
        int cutLeft = 0;
        int cutTop = 0;
        std::unique_ptr<platform::DeviceContext> background;
        platform::Rect saved;
        bool due = false;  // a frame change is waiting for PaintPlacements
    };
    struct Record {
        uint16_t countdown = kNoFrameDelay;
        ImageRef picture;
        std::vector<Placement> placements;
        // Dropped (a finished one-frame picture) but still holding placements whose last
        // redraw has not been painted; the thread no longer looks at it.
        bool retired = false;
    };
    using Requests = std::vector<platform::Rect>;

    // All below with lock_ held.
    Record* FindRecord(const Image* picture);
    void DropRecordLocked(Record& record);
    void EraseEmptyRecords();
    void RemovePlacement(Record& record, size_t index);
    // Redraws the record's placements that are not paused: marks them due and collects
    // their rectangles; with advance, the picture moves on once first. Still placements
    // that cannot be redrawn go at once.
    void RedrawRecord(Record& record, bool advance, Requests& requests);
    bool MarkDue(Placement& placement, Requests& requests);
    // The part of the saved rectangle that is still redrawn; empty when nothing is.
    static platform::Rect VisibleRect(const Placement& placement);
    static void Compose(platform::DeviceContext& screen, Image& picture, Placement& placement);
    bool HasLiveRecords() const;
    void DiscardBackground(Placement& placement);

    void SendRequests(const Requests& requests);
    void StartThread();
    void Body();
    // One pass over the records; false when the thread is to end (nothing animates).
    bool Pass(uint32_t& tick, Requests& requests);
    // Sleeps up to ms on the quit signal; false when the thread is to end.
    bool Sleep(uint32_t ms);
    bool DisplayOff() const;

    mutable RwLock lock_;
    std::vector<Record> records_;  // guarded by lock_
    // Backgrounds let go on the thread, freed on the user-interface thread, where they
    // were made.
    std::vector<std::unique_ptr<platform::DeviceContext>> discarded_;  // guarded by lock_
    // Set under lock_ when the thread is started, cleared under lock_ when it decides to
    // end; read alone by IsRunning.
    std::atomic<bool> threadRunning_{false};

    std::mutex surfaceMutex_;
    AnimationSurface* surface_ = nullptr;  // guarded by surfaceMutex_

    std::mutex startMutex_;  // serialises starting and joining the thread
    FunctionWorker worker_;
    WaitEvent wake_;  // set by Shutdown to cut the thread's sleep short
    std::atomic<bool> stopping_{false};
    std::atomic<bool> displayOn_{true};
};

// The program's service, reachable by the views; installing it also installs it as the
// picture placements Markup draws through. Null uninstalls both.
void InstallAnimationService(AnimationService* service);
AnimationService* CurrentAnimationService();

}  // namespace zavrik
