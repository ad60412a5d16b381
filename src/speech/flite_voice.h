#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "speech/audio_out.h"
#include "speech/level.h"

struct cst_utterance_struct;
using cst_utterance = cst_utterance_struct;
struct cst_wave_struct;
using cst_wave = cst_wave_struct;
#include "speech/voice.h"

namespace speech {

class FliteVoice final : public Voice, public PhraseAhead {
public:
    static constexpr int kSampleRate = 16000;
    // The worker stops synthesising while this much is waiting to be played.
    static constexpr std::size_t kMaxSamplesAhead = kSampleRate;
    // However the text reads out (500 digits are two minutes), a phrase stops here.
    static constexpr std::size_t kMaxPhraseSamples = 30 * kSampleRate;
    // A phrase's first samples are queued together once there are this much
    // of them (or the phrase is whole). Cut at its onset, flite's first block
    // can be a few samples: queued alone, the device played them and then
    // silence while a busy machine kept the worker from the next block. What
    // is queued at the start is what the phrase has in hand against a worker
    // kept from a core (flite makes speech 30 to 100 times faster than it
    // plays, so the lead grows from there); make bench measures the least
    // that holds with two busy loops.
    static constexpr std::chrono::milliseconds kStartHeld{40};
    // A phrase made ahead is kept whole up to this long (every card's name is
    // under a second); a longer one is made when it is asked for.
    static constexpr std::size_t kMaxKeptSamples = 3 * kSampleRate;
    // flite's recorded speakers that the program offers; the first is the
    // default, the one a recogniser understands best in every group of
    // phrases, in a quiet room and a noisier one (make bench). Its words also
    // open loudly, where awb's f, k and p stay under -40 dBFS for 80-100 ms.
    static constexpr std::array<std::string_view, 3> kSpeakers = {"cmu_us_rms", "cmu_us_awb", "cmu_us_slt"};

    struct Options {
        // A flite voice library, libflite_<speaker>.so.1, loaded on the worker.
        // A speaker whose library is missing or broken leaves the voice silent.
        std::string speaker{kSpeakers[0]};
        // How long the output stays open with nothing to play. SDL keeps
        // feeding an open device silence, which costs about 1 % of a core.
        std::chrono::milliseconds restAfter{2000};
        // How long the worker waits before it loads the speaker and wakes the
        // output, so that both leave the machine's cores to others at first.
        // Texts spoken in the meantime are kept.
        std::chrono::milliseconds startAfter{0};
        // The lift given to every sample, peaks bent below full scale.
        float gainDb{Level::kGainDb};
        // How much of a phrase made when it is asked for is queued at once.
        std::chrono::milliseconds startHeld{kStartHeld};
    };

    // Returns at once; flite loads on the worker, and texts spoken before it
    // is ready are kept (the newest one).
    explicit FliteVoice(std::unique_ptr<AudioOut> out);
    FliteVoice(std::unique_ptr<AudioOut> out, Options options);
    ~FliteVoice() override;
    FliteVoice(const FliteVoice&) = delete;
    FliteVoice& operator=(const FliteVoice&) = delete;

    void Speak(std::string_view text) noexcept override;
    // Makes the phrase on the worker, once it has nothing to say, and wakes
    // the output for it; keeps it until a Speak plays it whole (straight from
    // the caller, when the output is awake) or drops it.
    void Prepare(std::string_view text) noexcept override;

    const std::string& Speaker() const { return options_.speaker; }
    // For tests and benchmarks: true once flite is loaded (or failed to load)
    // and every text handed to Speak or Prepare has been queued, made or
    // dropped. Playback may still be going on.
    bool WaitUntilSynthesised(std::chrono::milliseconds timeout);
    // The speaker could not be loaded; the voice is silent for good.
    bool Failed() const;
    // For tests: the text of a phrase made ahead and kept whole, if any.
    std::optional<std::string> Kept() const;

private:
    friend struct FliteCallbacks;
    // Each block of a phrase's samples, from flite on the worker; false stops the phrase.
    bool OnSamples(const std::int16_t* samples, int count, int sampleRate);
    // Where in the wave to start queueing its block [start, start + size):
    // past the utterance's lead-in and the quiet before the word's first
    // sound at the start of a phrase, start otherwise. Worker only.
    int FirstKept(const cst_utterance* utterance, const cst_wave* wave, int start, int size);
    void Run();
    void WaitForText(std::unique_lock<std::mutex>& lock);
    // Wakes a resting output (or one that has let go by itself), outside the lock.
    void WakeOutput(std::unique_lock<std::mutex>& lock);
    // flite is one per process; a phrase gives up waiting for it when its
    // job is dropped, loading the speaker (no job) only on stop.
    std::unique_lock<std::mutex> LockEngine(bool forJob);
    // The text of the job the worker has taken, made into held_ and queued or
    // kept as the job says.
    void Synthesise(const std::string& text);
    // Under mutex_: the job has been overtaken (or the voice is stopping).
    bool JobDropped() const;
    // Under mutex_: forget the phrase made ahead, and stop making one.
    void DropKept();

    const Options options_;
    const Level level_;
    const std::size_t startSamples_;
    std::vector<std::int16_t> held_;  // worker only: made and lifted, not yet queued
    bool holding_ = false;            // worker only: nothing of the phrase queued yet
    std::unique_ptr<AudioOut> out_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the worker: new text, stop, or time to recheck the queue
    std::condition_variable settled_;  // WaitUntilSynthesised
    std::string pending_;              // Speak's newest text
    bool hasPending_ = false;
    std::string expected_;  // Prepare's newest text, not yet taken by the worker
    bool hasExpected_ = false;
    bool busy_ = true;  // loading or synthesising
    bool stop_ = false;
    bool failed_ = false;
    std::uint64_t generation_ = 0;      // bumped by every Speak; old samples carry an old one
    std::uint64_t keepGeneration_ = 0;  // bumped whenever what is made ahead is dropped

    // The worker's job: a phrase to be heard, or one made ahead (keeps),
    // which a Speak of its text turns into one to be heard.
    bool jobKeeps_ = false;
    std::uint64_t jobGeneration_ = 0;  // of generation_, or of keepGeneration_ while it keeps
    std::string keepText_;             // what is being made ahead (keeping_) or was made (keptWhole_)
    bool keeping_ = false;
    bool keptWhole_ = false;
    std::vector<std::int16_t> kept_;  // the phrase made ahead, as it will be queued

    bool outAwake_;  // false while the output rests or is being woken

    std::size_t phraseSamples_ = 0;  // worker only
    bool cutShort_ = false;          // worker only: the phrase was stopped before its end
    bool fliteReadIn_ = false;       // worker only
    static constexpr int kLeadInUnknown = -1;
    int leadInLeft_ = 0;  // worker only: samples of the utterance's lead-in still to drop
    // Worker only: how much further the word's first sound is looked for.
    int onsetLeft_ = 0;
    // -50 dBFS: above flite's own quiet (about -60), below any word's first sound.
    static constexpr int kOnsetLevel = 104;
    static constexpr int kOnsetRiseMs = 2;
    // A word starts within this of the lead-in's end; beyond it, nothing more is dropped.
    static constexpr int kOnsetSearchMs = 300;

    std::thread worker_;
};

}  // namespace speech
