/*
 * Plays mono 16-bit samples through a libpulse stream, with libpulse opened by dlopen so the
 * program still runs where it is absent. Wake either reuses the Connection (threaded mainloop,
 * context, stream) or builds one, waiting under the mainloop lock for each part to become ready; a
 * failed attempt holds off retries for kRetryAfter. Queue writes samples straight to the server
 * and pushes queuedUntil, a clock estimate of when the last sample ends, which QueuedSamples turns
 * back into a sample count. Rest flushes and corks the stream, and Clear only flushes. State
 * callbacks on the mainloop thread set broken, after which each public method treats the
 * connection as gone and the next Wake rebuilds it.
 */
#include "speech/pulse_out.h"

#include <dlfcn.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace speech {
namespace {

// libpulse, opened at run time: a machine without it still has SDL's output.
struct Pulse {
    // True only when every symbol below was found; LoadPulse hands out nullptr otherwise.
    bool loaded = false;
    decltype(&pa_threaded_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_threaded_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_threaded_mainloop_start) mainloopStart = nullptr;
    decltype(&pa_threaded_mainloop_stop) mainloopStop = nullptr;
    decltype(&pa_threaded_mainloop_lock) lock = nullptr;
    decltype(&pa_threaded_mainloop_unlock) unlock = nullptr;
    decltype(&pa_threaded_mainloop_wait) wait = nullptr;
    decltype(&pa_threaded_mainloop_signal) signal = nullptr;
    decltype(&pa_threaded_mainloop_get_api) api = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_set_state_callback) contextStateCallback = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_get_state) contextState = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_stream_new) streamNew = nullptr;
    decltype(&pa_stream_set_state_callback) streamStateCallback = nullptr;
    decltype(&pa_stream_connect_playback) streamConnect = nullptr;
    decltype(&pa_stream_get_state) streamState = nullptr;
    decltype(&pa_stream_write) streamWrite = nullptr;
    decltype(&pa_stream_flush) streamFlush = nullptr;
    decltype(&pa_stream_cork) streamCork = nullptr;
    decltype(&pa_stream_disconnect) streamDisconnect = nullptr;
    decltype(&pa_stream_unref) streamUnref = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
};

// Casts dlsym's result to the pointer's own type; false when the library lacks the symbol.
template <typename F>
bool Find(void* library, const char* name, F* function)
{
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

// Opened once, on the first try, and kept.
const Pulse* LoadPulse()
{
    // A function-local static is built once, even with several threads calling; a failed load is
    // kept too, so later calls return nullptr without trying dlopen again.
    static const Pulse pulse = [] {
        Pulse p;
        // RTLD_NOW resolves the library's symbols before dlopen returns; RTLD_LOCAL keeps them out
        // of the global namespace.
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return p;
        // The chain stops at the first missing symbol, leaving loaded false.
        p.loaded =
            Find(library, "pa_threaded_mainloop_new", &p.mainloopNew)
            && Find(library, "pa_threaded_mainloop_free", &p.mainloopFree)
            && Find(library, "pa_threaded_mainloop_start", &p.mainloopStart)
            && Find(library, "pa_threaded_mainloop_stop", &p.mainloopStop)
            && Find(library, "pa_threaded_mainloop_lock", &p.lock)
            && Find(library, "pa_threaded_mainloop_unlock", &p.unlock)
            && Find(library, "pa_threaded_mainloop_wait", &p.wait)
            && Find(library, "pa_threaded_mainloop_signal", &p.signal)
            && Find(library, "pa_threaded_mainloop_get_api", &p.api) && Find(library, "pa_context_new", &p.contextNew)
            && Find(library, "pa_context_set_state_callback", &p.contextStateCallback)
            && Find(library, "pa_context_connect", &p.contextConnect)
            && Find(library, "pa_context_get_state", &p.contextState)
            && Find(library, "pa_context_disconnect", &p.contextDisconnect)
            && Find(library, "pa_context_unref", &p.contextUnref) && Find(library, "pa_stream_new", &p.streamNew)
            && Find(library, "pa_stream_set_state_callback", &p.streamStateCallback)
            && Find(library, "pa_stream_connect_playback", &p.streamConnect)
            && Find(library, "pa_stream_get_state", &p.streamState) && Find(library, "pa_stream_write", &p.streamWrite)
            && Find(library, "pa_stream_flush", &p.streamFlush) && Find(library, "pa_stream_cork", &p.streamCork)
            && Find(library, "pa_stream_disconnect", &p.streamDisconnect)
            && Find(library, "pa_stream_unref", &p.streamUnref)
            && Find(library, "pa_operation_unref", &p.operationUnref);
        return p;  // the library stays open, as libpulse's own threads may outlive a close
    }();
    return pulse.loaded ? &pulse : nullptr;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// One connection to the server and its stream. Everything of libpulse's is
// touched under the mainloop's lock; its thread runs the callbacks.
struct PulseAudioOut::Connection {
    const Pulse& pa;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool timedOut = false;            // under the lock
    // Atomic because the worker reads it before taking the lock, in Queue, Clear, Resting and
    // Wake.
    std::atomic<bool> broken{false};  // the server went away; written by the mainloop's thread
    bool corked = true;               // under the lock
    Clock::time_point queuedUntil{};  // under the lock: when the last written sample has played

    explicit Connection(const Pulse& api) : pa(api) {}

    // Holds the mainloop lock for its scope; every libpulse call from the worker is made inside
    // one.
    struct Locked {
        const Pulse& pa;
        pa_threaded_mainloop* mainloop;
        Locked(const Pulse& api, pa_threaded_mainloop* loop) : pa(api), mainloop(loop) { pa.lock(mainloop); }
        ~Locked() { pa.unlock(mainloop); }
    };

    // Runs on the mainloop thread; the signal wakes WaitFor so that it reads the state again.
    static void OnContextState(pa_context* context, void* data)
    {
        auto* c = static_cast<Connection*>(data);
        const pa_context_state_t state = c->pa.contextState(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            c->broken = true;
        c->pa.signal(c->mainloop, 0);
    }
    static void OnStreamState(pa_stream* stream, void* data)
    {
        auto* c = static_cast<Connection*>(data);
        const pa_stream_state_t state = c->pa.streamState(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            c->broken = true;
        c->pa.signal(c->mainloop, 0);
    }
    // Fires when the deadline armed by WaitFor passes; WaitFor reads timedOut under the lock.
    static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data)
    {
        auto* c = static_cast<Connection*>(data);
        c->timedOut = true;
        c->pa.signal(c->mainloop, 0);
    }

    // Operations are never waited on; releasing the reference leaves them to complete by
    // themselves.
    void Drop(pa_operation* operation) const
    {
        if (operation != nullptr)
            pa.operationUnref(operation);
    }

    // Under the lock: waits until `ready` or `failed` holds for the state
    // `get` reads, or the time is up.
    template <typename Get>
    bool WaitFor(Get get, int ready)
    {
        // The deadline is now plus kConnectTimeout as a timeval, carrying microseconds into
        // seconds: tv_usec 700000 plus 500000 gives 1200000, so tv_sec goes up by one and tv_usec
        // becomes 200000.
        timeval deadline{};
        gettimeofday(&deadline, nullptr);
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(kConnectTimeout).count();
        deadline.tv_sec += static_cast<time_t>((deadline.tv_usec + usec) / 1000000);
        deadline.tv_usec = static_cast<suseconds_t>((deadline.tv_usec + usec) % 1000000);
        pa_mainloop_api* api = pa.api(mainloop);
        // Reset before the timer is armed, so a timeout from an earlier wait cannot end this one.
        timedOut = false;
        pa_time_event* timer = api->time_new(api, &deadline, &OnTimeout, this);
        bool ok = false;
        for (;;) {
            // The state is read before any wait, so a state that is already ready returns without
            // blocking; pa.wait releases the lock while it sleeps.
            const int state = get();
            if (state == ready) {
                ok = true;
                break;
            }
            // The state callbacks set broken on FAILED or TERMINATED, so a failure ends the wait
            // at once rather than after the whole timeout.
            if (broken || timedOut)
                break;
            pa.wait(mainloop);
        }
        // The timer is freed on every way out of the loop.
        api->time_free(timer);
        return ok;
    }

    // On any false, whatever was already built stays in the members and ~Connection tears it down
    // when Wake drops the object.
    bool Open(int sampleRate, std::chrono::milliseconds latency)
    {
        mainloop = pa.mainloopNew();
        if (mainloop == nullptr)
            return false;
        context = pa.contextNew(pa.api(mainloop), "Quibbet");
        if (context == nullptr)
            return false;
        pa.contextStateCallback(context, &OnContextState, this);
        // Never start a server of our own: a session without one has its reasons.
        if (pa.contextConnect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        // From this point the mainloop thread runs callbacks, so every later libpulse call needs
        // the lock.
        if (pa.mainloopStart(mainloop) < 0)
            return false;
        Locked lock(pa, mainloop);
        // The lock taken above is held until Open returns, including during the stream's wait.
        if (!WaitFor([&] { return int(pa.contextState(context)); }, PA_CONTEXT_READY))
            return false;
        // Mono, signed 16-bit in native byte order.
        const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(sampleRate), 1};
        stream = pa.streamNew(context, "voice", &format, nullptr);
        if (stream == nullptr)
            return false;
        pa.streamStateCallback(stream, &OnStreamState, this);
        // The target length in bytes, worked left to right: at 22050 Hz and 20 ms, 22050 × 20 /
        // 1000 = 441 samples, times 2 bytes = 882.
        const auto bytes = static_cast<std::uint32_t>(sampleRate * latency.count() / 1000 * 2);
        pa_buffer_attr attr{};
        // (uint32_t)-1 leaves the value to the server's default.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = bytes;
        // Played as soon as anything is there, from the stream's start and
        // after it ran dry between phrases.
        attr.prebuf = 0;
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // START_CORKED matches corked starting true, so the stream stays stopped until Start or
        // Queue uncorks it; ADJUST_LATENCY has the server set its latency from tlength.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa.streamConnect(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return false;
        return WaitFor([&] { return int(pa.streamState(stream)); }, PA_STREAM_READY);
    }

    // The mainloop stops first, so no callback runs while the stream and then the context are
    // released; the mainloop itself is freed last.
    ~Connection()
    {
        if (mainloop != nullptr)
            pa.mainloopStop(mainloop);
        if (stream != nullptr) {
            pa.streamDisconnect(stream);
            pa.streamUnref(stream);
        }
        if (context != nullptr) {
            pa.contextDisconnect(context);
            pa.contextUnref(context);
        }
        if (mainloop != nullptr)
            pa.mainloopFree(mainloop);
    }
};

PulseAudioOut::PulseAudioOut(int sampleRate, std::chrono::milliseconds latency)
    : sampleRate_(sampleRate), latency_(latency)
{}

PulseAudioOut::~PulseAudioOut() { Disconnect(); }

// Destroying the Connection closes the stream, the context and the mainloop.
void PulseAudioOut::Disconnect() { c_.reset(); }

bool PulseAudioOut::Wake()
{
    // A healthy connection is only uncorked and marked awake.
    if (c_ && !c_->broken) {
        Connection::Locked lock(c_->pa, c_->mainloop);
        Start();
        return true;
    }
    // A missing or broken connection is dropped before any new attempt.
    Disconnect();
    const auto now = Clock::now();
    // Within kRetryAfter of a failure, Wake returns false without trying: after a failure at t, a
    // call at t + 0.4 s returns false and one at t + 1 s tries again.
    if (failedAt_ && now - *failedAt_ < kRetryAfter)
        return false;
    const Pulse* pa = LoadPulse();
    // LoadPulse keeps its failure, so on such a machine every later attempt also ends here.
    if (pa == nullptr) {
        failedAt_ = now;
        return false;
    }
    auto connection = std::make_unique<Connection>(*pa);
    if (!connection->Open(sampleRate_, latency_)) {
        failedAt_ = now;
        return false;
    }
    // A success clears the retry hold.
    failedAt_.reset();
    c_ = std::move(connection);
    Connection::Locked lock(c_->pa, c_->mainloop);
    Start();
    return true;
}

// Called with the lock held; it uncorks only when the stream is corked, so repeated Wakes send no
// further operations.
void PulseAudioOut::Start()
{
    // Running and empty, the stream takes the next samples into the mix at
    // once (the server rewinds its sink for them); stopped, they would wait
    // for it to start.
    if (c_->corked) {
        c_->Drop(c_->pa.streamCork(c_->stream, 0, nullptr, nullptr));
        c_->corked = false;
    }
    resting_ = false;
}

void PulseAudioOut::Rest()
{
    if (!c_)
        return;
    // A broken connection is dropped rather than corked.
    if (c_->broken) {
        Disconnect();
        return;
    }
    Connection::Locked lock(c_->pa, c_->mainloop);
    // Flushing before the cork drops what the server still holds, and resetting queuedUntil makes
    // QueuedSamples read zero.
    c_->Drop(c_->pa.streamFlush(c_->stream, nullptr, nullptr));
    c_->Drop(c_->pa.streamCork(c_->stream, 1, nullptr, nullptr));
    c_->corked = true;
    c_->queuedUntil = Clock::now();
    resting_ = true;
}

bool PulseAudioOut::Resting() const
{
    if (!c_ || c_->broken)
        return true;
    Connection::Locked lock(c_->pa, c_->mainloop);
    // resting_ is written under the same lock, in Start and Rest.
    return resting_;
}

bool PulseAudioOut::Connected() const { return c_ && !c_->broken; }

void PulseAudioOut::Queue(const std::int16_t* samples, std::size_t count)
{
    // Empty input, or no live connection, is ignored.
    if (!c_ || c_->broken || count == 0)
        return;
    Connection::Locked lock(c_->pa, c_->mainloop);
    // With no free callback given, libpulse copies the data, so the caller may reuse its buffer at
    // once; a failed write leaves queuedUntil and the cork as they were.
    if (c_->pa.streamWrite(c_->stream, samples, count * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
    const auto now = Clock::now();
    // Taking the later of queuedUntil and now starts a dry queue counting from now; 22050 samples
    // at 22050 Hz add 22050 × 1000000 / 22050 = 1000000 µs, one second, truncated to whole
    // microseconds.
    c_->queuedUntil = std::max(c_->queuedUntil, now) + std::chrono::microseconds(count * 1000000 / sampleRate_);
    // A write into a corked stream starts it too, although resting_ keeps its value here.
    if (c_->corked) {
        c_->Drop(c_->pa.streamCork(c_->stream, 0, nullptr, nullptr));
        c_->corked = false;
    }
}

// Unlike Rest, this leaves the stream running and resting_ unchanged.
void PulseAudioOut::Clear()
{
    if (!c_ || c_->broken)
        return;
    Connection::Locked lock(c_->pa, c_->mainloop);
    c_->Drop(c_->pa.streamFlush(c_->stream, nullptr, nullptr));
    c_->queuedUntil = Clock::now();
}

std::size_t PulseAudioOut::QueuedSamples() const
{
    if (!c_ || c_->broken)
        return 0;
    Connection::Locked lock(c_->pa, c_->mainloop);
    // Converts the remaining time to samples: 50 ms left at 22050 Hz gives 50000 × 22050 / 1000000
    // = 1102, truncated from 1102.5.
    const auto left = c_->queuedUntil - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::microseconds>(left).count() * sampleRate_
                                    / 1000000);
}

}  // namespace speech
