#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace speech {

// 16-bit mono samples at the voice's rate. The voice calls Queue, Clear and
// QueuedSamples under its own lock, so an implementation needs no locking for
// the voice's sake (SDL's audio thread is another matter, which SDL handles).
// Rest and Wake come from the voice's worker alone, outside that lock, and
// never while any of the other three can be called.
class AudioOut {
public:
    virtual ~AudioOut() = default;
    virtual void Queue(const std::int16_t* samples, std::size_t count) = 0;
    virtual void Clear() = 0;
    virtual std::size_t QueuedSamples() const = 0;
    // Nothing is queued and nothing has been for a while: let the device go,
    // so that an idle program costs no CPU. Wake gets it back before the next
    // Queue; false when it cannot, and that phrase goes unheard.
    virtual void Rest() {}
    virtual bool Wake() { return true; }
    // Let go, as after Rest. A voice given an output at rest wakes it for
    // its first phrase.
    virtual bool Resting() const { return false; }
};

// The first of two outputs that wakes, tried in that order at every wake:
// the sound server's own stream, and SDL's output where no server answers
// (made only then). A server that comes, or comes back, is used from the
// next wake on.
class FallbackOut final : public AudioOut {
public:
    using Maker = std::function<std::unique_ptr<AudioOut>()>;
    FallbackOut(std::unique_ptr<AudioOut> first, Maker second)
        : first_(std::move(first)), makeSecond_(std::move(second))
    {}

    void Queue(const std::int16_t* samples, std::size_t count) override
    {
        if (active_)
            active_->Queue(samples, count);
    }
    void Clear() override
    {
        if (active_)
            active_->Clear();
    }
    std::size_t QueuedSamples() const override { return active_ ? active_->QueuedSamples() : 0; }
    void Rest() override
    {
        if (active_)
            active_->Rest();
    }
    bool Wake() override;
    bool Resting() const override { return !active_ || active_->Resting(); }

private:
    std::unique_ptr<AudioOut> first_;
    Maker makeSecond_;
    std::unique_ptr<AudioOut> second_;
    AudioOut* active_ = nullptr;
};

// SDL's audio queue on the default output device.
class SdlAudioOut final : public AudioOut {
public:
    // Samples SDL hands the driver per period: 8 ms at the voice's rate. An
    // open device is fed silence between phrases, and a new phrase waits
    // behind one period of it (and after a cut, one period of the old phrase
    // still sounds): 512 samples put the name 30 ms later than 128 did. SDL
    // keeps the sound server about one period ahead, so a late wake of its
    // thread leaves a gap in the word; larger periods did not stop that
    // either (make bench: 512 and 1024 samples), so this output, used only
    // where no sound server answers, keeps the shortest.
    static constexpr int kPeriodSamples = 128;
    // nullptr when SDL's audio cannot start or no output device opens.
    static std::unique_ptr<SdlAudioOut> Open(int sampleRate, int periodSamples = kPeriodSamples);
    // SDL's audio started, the device left for the first Wake: nullptr when
    // SDL's audio cannot start.
    static std::unique_ptr<SdlAudioOut> OpenResting(int sampleRate, int periodSamples = kPeriodSamples);
    ~SdlAudioOut() override;
    SdlAudioOut(const SdlAudioOut&) = delete;
    SdlAudioOut& operator=(const SdlAudioOut&) = delete;

    void Queue(const std::int16_t* samples, std::size_t count) override;
    void Clear() override;
    std::size_t QueuedSamples() const override;
    // Closes the device; SDL's audio stays initialised so Wake is quick.
    void Rest() override;
    // A device that would not open is tried again no sooner than kRetryAfter
    // later, with SDL's audio started afresh: a sound server that came up
    // after the program is then found.
    bool Wake() override;
    static constexpr std::chrono::milliseconds kRetryAfter{1000};
    bool Resting() const override { return device_ == 0; }
    // Samples SDL hands the driver per period: what can still sound after a Clear.
    int PeriodSamples() const { return periodSamples_; }
    int SampleRate() const { return sampleRate_; }

private:
    SdlAudioOut(std::uint32_t device, int sampleRate, int periodSamples)
        : device_(device), sampleRate_(sampleRate), askedPeriod_(periodSamples), periodSamples_(periodSamples)
    {}
    static std::uint32_t OpenDevice(int sampleRate, int askedPeriod, int* periodSamples);
    static void CloseDevice(std::uint32_t device);
    std::uint32_t device_;  // 0 while resting
    int sampleRate_;
    int askedPeriod_;
    int periodSamples_;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

}  // namespace speech
