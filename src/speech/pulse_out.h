#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "speech/audio_out.h"

namespace speech {

// A stream of the sound server's own (PulseAudio, or PipeWire's PulseAudio
// service), with nothing between the voice and it. Every queued sample is
// written to the server at once, so that the server holds the phrase and no
// thread of this program has to wake in time to keep it fed; a new phrase
// starts as soon as the server has it, rather than behind what an
// always-fed device already holds; and a cut drops what the server holds
// too. libpulse is opened at the first Wake, on the voice's worker. Woken,
// the stream runs empty, so that a phrase goes into the server's mix as soon
// as it comes; at rest it stays connected, stopped (corked), which costs no
// CPU here and lets the server idle its card.
class PulseAudioOut final : public AudioOut {
public:
    // The latency the stream asks of the server: how far ahead of the
    // speaker the server mixes, which a busy machine needs (make bench).
    static constexpr std::chrono::milliseconds kLatency{20};
    // A server that does not answer within this is taken as none.
    static constexpr std::chrono::milliseconds kConnectTimeout{500};
    // Tried again no sooner than this after it would not connect.
    static constexpr std::chrono::milliseconds kRetryAfter{1000};

    explicit PulseAudioOut(int sampleRate, std::chrono::milliseconds latency = kLatency);
    ~PulseAudioOut() override;
    PulseAudioOut(const PulseAudioOut&) = delete;
    PulseAudioOut& operator=(const PulseAudioOut&) = delete;

    void Queue(const std::int16_t* samples, std::size_t count) override;
    void Clear() override;
    // What the server still has to play, by the clock since it was written
    // (the server's own figures come a round trip late).
    std::size_t QueuedSamples() const override;
    // Stops the stream and drops what it holds; the connection stays.
    void Rest() override;
    // Starts the stream, connecting first (or again, after the server went
    // away); false while no server answers.
    bool Wake() override;
    // At rest, or not connected.
    bool Resting() const override;

    // For tests: whether the stream was ever connected, and is now.
    bool Connected() const;

private:
    struct Connection;
    void Disconnect();
    // Under the connection's lock: the stream running, ready for samples.
    void Start();

    const int sampleRate_;
    const std::chrono::milliseconds latency_;
    std::unique_ptr<Connection> c_;  // worker only, between Wake and Disconnect
    bool resting_ = true;            // under the connection's lock once connected
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

}  // namespace speech
