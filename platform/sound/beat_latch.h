#pragma once
// One beat, one step. The capture thread calls beat(); the controller thread's Line wait
// opens a wait, reads the status register through take() and closes the wait when the step
// is released. A beat counts only while a wait is open, and at most one is held, so the
// status register reads the release value exactly once per beat: at the next read after it.
// A hot-key handler may start a Line wait of its own inside another; the beats go on
// counting until the outermost wait is closed.

#include <mutex>

class BeatLatch {
public:
    // Opens the wake-up descriptor; wakeDescriptor() is -1 when that failed (openError()
    // says why), and the latch then works without it.
    BeatLatch();
    ~BeatLatch();
    BeatLatch(const BeatLatch&) = delete;
    BeatLatch& operator=(const BeatLatch&) = delete;

    // A beat was heard. Any thread.
    void beat();

    // The controller thread. A Line step starts waiting: beats from now on count.
    void beginWait();
    // At each read of the status register: true once for a beat since the first open
    // wait began or since the previous true.
    [[nodiscard]] bool take();
    // The step is released (or abandoned); once no wait is open the pending beat, if any,
    // is dropped.
    void endWait();

    // An eventfd (non-blocking, close-on-exec) that is readable exactly while a beat is
    // pending, so the Line wait can sleep on it beside its other descriptors; take() and
    // endWait() drain it.
    int wakeDescriptor() const { return descriptor; }
    int openError() const { return descriptorErrno; }

private:
    void signal();
    void drain();

    std::mutex mutex;
    int openWaits = 0;
    bool pending = false;
    int descriptor = -1;
    int descriptorErrno = 0;
};
