// The fake audio device (audio_fake.h). Its "wants data" signal is an eventfd, polled
// together with the stream's event exactly as the ALSA backend polls a PCM's descriptors.
#include "platform/audio_fake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "platform/audio_backend.h"

namespace {

// The one state shared by every FakeStream and every test hook, read and changed only under
// `lock`. Each change notifies `changed`, so that fakeAudioWaitUntil can test the record again.
struct FakeDevice {
    std::mutex lock;
    std::condition_variable changed;
    FakeAudioSetup setup;
    FakeAudioRecord record;
    // A second fakeAudioFailNext for the same step replaces the earlier errno rather than queueing
    // behind it.
    std::map<int, int> failNext;  // step -> errno, one shot each
    int lostErr = 0;              // non-zero: the device is gone
    // While set, `injected` fails padding, getSpace and release with EPIPE. Only a successful
    // recover or fakeAudioReset clears it.
    bool dry = false;             // in an underrun until recovered
    int wantsFd = -1;             // readable while the device wants data
};

// A function-local static, so one device serves the whole process and is built on first use.
FakeDevice& device() {
    static FakeDevice d;
    return d;
}

// Adds 1 to the eventfd counter, which makes it readable. Several raises before a wait are still
// cleared by one read, because an eventfd read returns and zeroes the whole count.
void raiseWants(FakeDevice& d) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(d.wantsFd, &one, sizeof one);
}

// The descriptor is non-blocking, so reading an unset counter fails at once instead of waiting.
void clearWants(FakeDevice& d) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(d.wantsFd, &count, sizeof count);
}

// If eventfd fails, wantsFd stays -1 and the next call tries again.
void ensureFd(FakeDevice& d) {
    if (d.wantsFd < 0) d.wantsFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The injected result of `step`, if any: a lost device fails everything, else a one-shot
// failure. Called with the lock held.
int32_t injected(FakeDevice& d, AudioStep step) {
    // Loss comes before dryness, and dryness before one-shot failures. For example, with EIO
    // queued for release on a dry device, release returns EPIPE and the EIO stays for the first
    // release after recovery.
    if (d.lostErr) return audioCode(step, d.lostErr);
    if (d.dry && (step == AudioStepPadding || step == AudioStepGetSpace || step == AudioStepRelease))
        return audioCode(step, EPIPE);
    auto it = d.failNext.find(step);
    if (it == d.failNext.end()) return kAudioOk;
    const int err = it->second;
    d.failNext.erase(it);
    return audioCode(step, err);
}

// Notes a stream call and passes its result on. Called with the lock held.
int32_t noted(FakeDevice& d, const char* call, int32_t result) {
    // A failed call is recorded with "!" after its name, e.g. "release!", so tests can check both
    // the order of calls and which of them failed.
    d.record.calls.push_back(result < 0 ? std::string(call) + "!" : std::string(call));
    return result;
}

// fakeOpen sets `frames` from setup.bufferFrames and sizes `space` to frames x kAudioChannels
// floats. getSpace hands out that buffer and release copies from it.
class FakeStream final : public AudioStream {
public:
    std::vector<float> space;
    uint32_t frames = 0;
    AudioEvent* event = nullptr;
    bool running = false;

    // Counting closes under the lock lets a test wait until a stream has been torn down.
    ~FakeStream() override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        ++d.record.closes;
        d.changed.notify_all();
    }

    int32_t setEvent(AudioEvent* e) override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        if (int32_t r = injected(d, AudioStepSetEvent)) return r;
        event = e;
        return kAudioOk;
    }

    int32_t bufferFrames(uint32_t* out) override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        if (int32_t r = injected(d, AudioStepBufferSize)) return r;
        *out = frames;
        return kAudioOk;
    }

    // The lock is dropped around poll, so that fakeAudioPlay, fakeAudioSignal or fakeAudioLose can
    // raise the device while the stream blocks. inWait tells a test that the stream is about to
    // poll.
    int32_t wait(int timeoutMs) override {
        FakeDevice& d = device();
        {
            std::lock_guard<std::mutex> hold(d.lock);
            if (int32_t r = injected(d, AudioStepWait)) return noted(d, "wait", r);
            d.record.inWait = true;
            d.changed.notify_all();
        }
        // With no event set, the second entry is -1, which poll skips, so only the device can wake
        // the wait.
        pollfd fds[2] = {{d.wantsFd, POLLIN, 0}, {event ? audioEventFd(event) : -1, POLLIN, 0}};
        int n;
        // Each retry after EINTR waits the full timeout again.
        do {
            n = poll(fds, 2, timeoutMs);
        } while (n < 0 && errno == EINTR);
        std::lock_guard<std::mutex> hold(d.lock);
        d.record.inWait = false;
        ++d.record.waits;
        d.record.lastWaitTimeoutMs = timeoutMs;
        int32_t result = kAudioOk;
        if (n < 0) {
            result = audioCode(AudioStepWait, errno);
        } else if (n == 0) {
            ++d.record.waitsTimedOut;
            result = kAudioTimedOut;
        } else {
            // Both descriptors can be readable in one return; each is counted, and the event is
            // reset so that it does not wake the next wait.
            if (fds[1].revents & POLLIN) {
                audioEventReset(event);
                ++d.record.waitsByEvent;
            }
            if (fds[0].revents & POLLIN) {
                // A vanished device keeps its descriptor readable.
                if (!d.lostErr) clearWants(d);
                ++d.record.waitsByDevice;
            }
        }
        d.changed.notify_all();
        return noted(d, "wait", result);
    }

    int32_t padding(uint32_t* queued) override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        // The query is counted before the injection, so failed queries are counted too.
        ++d.record.paddingQueries;
        d.changed.notify_all();
        if (int32_t r = injected(d, AudioStepPadding)) return noted(d, "padding", r);
        *queued = d.record.queued;
        return noted(d, "padding", kAudioOk);
    }

    int32_t getSpace(uint32_t want, float** data) override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        if (int32_t r = injected(d, AudioStepGetSpace)) return noted(d, "space", r);
        // The pointer is always the start of `space`, whatever the queue holds. Only a request
        // larger than the whole buffer is refused.
        if (want > frames) return noted(d, "space", audioCode(AudioStepGetSpace, EINVAL));
        *data = space.data();
        return noted(d, "space", kAudioOk);
    }

    int32_t release(uint32_t count) override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        if (int32_t r = injected(d, AudioStepRelease)) return noted(d, "release", r);
        if (count > frames) return noted(d, "release", audioCode(AudioStepRelease, EINVAL));
        d.record.releases.push_back(count);
        // Appends count x kAudioChannels samples to `written`; for example, a count of 3 with 2
        // channels appends 6 floats.
        d.record.written.insert(d.record.written.end(), space.begin(),
                                space.begin() + ptrdiff_t(count) * kAudioChannels);
        d.record.queued += count;
        // Example: with frames 480 and queued 400, releasing 100 gives 500, which is clamped to
        // 480 and marks the record as overfilled.
        if (d.record.queued > frames) {
            d.record.overfilled = true;
            d.record.queued = frames;
        }
        d.changed.notify_all();
        return noted(d, "release", kAudioOk);
    }

    int32_t start() override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        if (int32_t r = injected(d, AudioStepStart)) return noted(d, "start", r);
        ++d.record.starts;
        running = true;
        d.changed.notify_all();
        return noted(d, "start", kAudioOk);
    }

    int32_t stop() override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        if (int32_t r = injected(d, AudioStepStop)) return noted(d, "stop", r);
        // Only a stop of a running stream is counted, so stopping twice counts once.
        if (running) ++d.record.stops;
        running = false;
        d.changed.notify_all();
        return noted(d, "stop", kAudioOk);
    }

    int32_t recover(int32_t code) override {
        FakeDevice& d = device();
        std::lock_guard<std::mutex> hold(d.lock);
        if (int32_t r = injected(d, AudioStepRecover)) return noted(d, "recover", r);
        // Only negative codes whose errno is EPIPE or ESTRPIPE recover. Any other code fails again
        // under the recover step with its own errno.
        if (!audioCodeRecoverable(code))
            return noted(d, "recover", audioCode(AudioStepRecover, audioCodeErrno(code)));
        // Prepared again: the queue is dropped. No wake-up follows: the caller fills the
        // stream without waiting for one.
        ++d.record.recovers;
        d.record.queued = 0;
        d.dry = false;
        d.changed.notify_all();
        return noted(d, "recover", kAudioOk);
    }
};

// The eventfd is made before injection, so the descriptor exists even when the open is made to
// fail.
int32_t fakeOpen(AudioStreamPtr& out) {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    ensureFd(d);
    if (int32_t r = injected(d, AudioStepOpen)) return r;
    auto* s = new FakeStream;
    s->frames = d.setup.bufferFrames;
    s->space.assign(size_t(s->frames) * kAudioChannels, 0.0f);
    ++d.record.opens;
    // This makes the first wait on the new stream return at once.
    if (d.setup.wantsDataAtOpen) raiseWants(d);
    d.changed.notify_all();
    out.reset(s);
    return kAudioOk;
}

}  // namespace

void audioUseFake() { audioSetBackend(fakeOpen); }

// Replaces the setup and clears the record, the failures, the loss, the dryness and the wants
// counter. Streams that are already open keep the buffer size they were opened with.
void fakeAudioReset(const FakeAudioSetup& setup) {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    ensureFd(d);
    clearWants(d);
    d.setup = setup;
    d.record = FakeAudioRecord{};
    // The reserve (2^21 floats) spares release most reallocations while it holds the lock.
    d.record.written.reserve(size_t(1) << 21);
    d.failNext.clear();
    d.lostErr = 0;
    d.dry = false;
    d.changed.notify_all();
}

void fakeAudioFailNext(AudioStep step, int err) {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    d.failNext[step] = err;
}

void fakeAudioLose(int err) {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    ensureFd(d);
    d.lostErr = err;
    // Wakes a waiting stream; from then on its calls fail with `err` until fakeAudioReset.
    raiseWants(d);
    d.changed.notify_all();
}

void fakeAudioPlay(uint32_t frames) {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    ensureFd(d);
    // The queue never drops below zero: with 100 queued, playing 150 leaves 0.
    d.record.queued -= std::min(frames, d.record.queued);
    raiseWants(d);
    d.changed.notify_all();
}

void fakeAudioRunDry() {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    d.record.queued = 0;
    // Raises no wake-up; the stream finds the underrun on its next padding, getSpace or release.
    d.dry = true;
    d.changed.notify_all();
}

void fakeAudioMark() {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    // Puts a divider into `calls` between phases of a test.
    d.record.calls.push_back("mark");
    d.changed.notify_all();
}

void fakeAudioSetQueued(uint32_t frames) {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    d.record.queued = frames;
    d.changed.notify_all();
}

// Wakes a wait without changing the queue, and does not notify `changed`.
void fakeAudioSignal() {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    ensureFd(d);
    raiseWants(d);
}

FakeAudioRecord fakeAudioRecord() {
    FakeDevice& d = device();
    std::lock_guard<std::mutex> hold(d.lock);
    // Returns a copy taken under the lock, so it stays consistent while the stream goes on.
    return d.record;
}

bool fakeAudioWaitUntil(const std::function<bool(const FakeAudioRecord&)>& done, int timeoutMs) {
    FakeDevice& d = device();
    std::unique_lock<std::mutex> hold(d.lock);
    // The predicate is checked under the lock, once at the start and again after each
    // notification. The result is false if the time runs out while it still fails.
    return d.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return done(d.record); });
}
