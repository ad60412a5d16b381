#include "speech/flite_voice.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "speech/flite_engine.h"
#include "speech/pulse_out.h"
#include "speech/speech_text.h"

namespace speech {

using flite_lib::LeadInSamples;
using flite_lib::LoadSpeaker;
using flite_lib::ReadInFlite;
using flite_lib::SynthesisePiece;
using flite_lib::TheEngine;

// flite's callbacks are plain C functions; they reach the voice that is
// synthesising on this thread.
struct FliteCallbacks {
    static thread_local FliteVoice* synthesising;

    static int Deliver(const cst_wave* wave, int start, int size, int /*last*/, cst_audio_streaming_info* info)
    {
        FliteVoice* voice = synthesising;
        if (voice == nullptr || wave == nullptr)
            return CST_AUDIO_STREAM_STOP;
        const int from = voice->FirstKept(info ? info->utt : nullptr, wave, start, size);
        return voice->OnSamples(wave->samples + from, start + size - from, wave->sample_rate) ? CST_AUDIO_STREAM_CONT
                                                                                              : CST_AUDIO_STREAM_STOP;
    }
};

thread_local FliteVoice* FliteCallbacks::synthesising = nullptr;

namespace {

constexpr auto kRecheck = std::chrono::milliseconds(10);

}  // namespace

FliteVoice::FliteVoice(std::unique_ptr<AudioOut> out) : FliteVoice(std::move(out), Options{}) {}

FliteVoice::FliteVoice(std::unique_ptr<AudioOut> out, Options options)
    : options_(std::move(options)),
      level_(options_.gainDb),
      startSamples_(static_cast<std::size_t>(kSampleRate * options_.startHeld.count() / 1000)),
      out_(std::move(out)),
      outAwake_(!out_->Resting())
{
    worker_ = std::thread(&FliteVoice::Run, this);
}

FliteVoice::~FliteVoice()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void FliteVoice::Speak(std::string_view text) noexcept
{
    try {
        std::string plain = PlainSpeechText(text);
        {
            std::lock_guard lock(mutex_);
            ++generation_;
            // Under the same lock as every Queue: once this returns, no sample
            // of an older text can reach the device. A resting output holds none.
            if (outAwake_)
                out_->Clear();
            // A phrase expected but not begun is either this one, said now, or stale.
            hasExpected_ = false;
            expected_.clear();
            // Made ahead, or being made and not yet heard.
            const bool madeAhead = (keptWhole_ || (keeping_ && jobKeeps_)) && !plain.empty() && keepText_ == plain;
            if (madeAhead && keptWhole_ && outAwake_ && !out_->Resting()) {
                // Heard at once, without waiting for the worker to get a core.
                out_->Queue(kept_.data(), kept_.size());
                DropKept();
                hasPending_ = false;
                pending_.clear();
                return;
            }
            if (madeAhead && !keptWhole_) {
                // Still being made: what is made goes out now, the rest as it comes.
                jobKeeps_ = false;
                jobGeneration_ = generation_;
                hasPending_ = false;
                pending_.clear();
                return;
            }
            // Made whole while the output rests, the worker wakes it and plays
            // what was made; any other text is made now.
            if (!madeAhead)
                DropKept();
            pending_.swap(plain);
            hasPending_ = true;
        }
        wake_.notify_one();
    } catch (...) {
        // Out of memory: this text goes unspoken, the program goes on.
    }
}

void FliteVoice::Prepare(std::string_view text) noexcept
{
    try {
        std::string plain = PlainSpeechText(text);
        if (plain.empty())
            return;
        {
            std::lock_guard lock(mutex_);
            if (((keptWhole_ || (keeping_ && jobKeeps_)) && keepText_ == plain) || (hasExpected_ && expected_ == plain))
                return;
            DropKept();
            expected_.swap(plain);
            hasExpected_ = true;
        }
        wake_.notify_one();
    } catch (...) {
        // Out of memory: the phrase is made when it is asked for.
    }
}

void FliteVoice::DropKept()
{
    ++keepGeneration_;  // a phrase still being made ahead is given up
    keepText_.clear();
    keptWhole_ = false;
    std::vector<std::int16_t>().swap(kept_);
}

bool FliteVoice::JobDropped() const
{
    return stop_ || (jobKeeps_ ? keepGeneration_ != jobGeneration_ : generation_ != jobGeneration_);
}

bool FliteVoice::WaitUntilSynthesised(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, timeout, [&] { return !busy_ && !hasPending_ && !hasExpected_; });
}

bool FliteVoice::Failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

std::optional<std::string> FliteVoice::Kept() const
{
    std::lock_guard lock(mutex_);
    if (!keptWhole_)
        return std::nullopt;
    return keepText_;
}

std::unique_lock<std::mutex> FliteVoice::LockEngine(bool forJob)
{
    std::unique_lock engine(TheEngine().inUse, std::try_to_lock);
    // Only a second voice alive at the same time waits here, perhaps for a long
    // phrase; give up as soon as this voice is stopping or, for a phrase, its
    // job is dropped. Loading the speaker waits through new texts: given up,
    // it would leave the voice silent for good.
    while (!engine.owns_lock()) {
        {
            std::lock_guard lock(mutex_);
            if (stop_ || (forJob && JobDropped()))
                break;
        }
        std::this_thread::sleep_for(kRecheck);
        engine.try_lock();
    }
    return engine;
}

void FliteVoice::Run()
{
    std::unique_lock lock(mutex_);
    const bool stopped = wake_.wait_for(lock, options_.startAfter, [&] { return stop_; });
    lock.unlock();
    bool loaded = false;
    if (!stopped)
        if (auto engine = LockEngine(false); engine.owns_lock())
            loaded = LoadSpeaker(options_.speaker, &FliteCallbacks::Deliver) != nullptr;
    lock.lock();
    failed_ = !loaded;
    for (;;) {
        busy_ = false;
        settled_.notify_all();
        WaitForText(lock);
        if (stop_)
            return;
        busy_ = true;
        std::string text;
        // A phrase to say goes before one to make ahead, which never cuts
        // off what is being said.
        jobKeeps_ = !hasPending_;
        if (!jobKeeps_) {
            text.swap(pending_);
            hasPending_ = false;
            jobGeneration_ = generation_;
        } else {
            text.swap(expected_);
            hasExpected_ = false;
            jobGeneration_ = keepGeneration_;
            keepText_ = text;
            keeping_ = true;
        }
        if (failed_ || text.empty()) {
            keeping_ = false;
            continue;
        }
        // For a phrase made ahead too: the press that asks for it must not
        // wait for the device to open.
        WakeOutput(lock);
        if (!jobKeeps_ && keptWhole_ && keepText_ == text) {
            // Made ahead while the output rested.
            if (!JobDropped()) {
                if (outAwake_)
                    out_->Queue(kept_.data(), kept_.size());
                DropKept();
            }
            continue;
        }
        lock.unlock();
        Synthesise(text);
        // After the first phrase, which is then already playing from the queue.
        if (!fliteReadIn_) {
            fliteReadIn_ = true;
            ReadInFlite();
        }
        text = {};
        lock.lock();
    }
}

void FliteVoice::WakeOutput(std::unique_lock<std::mutex>& lock)
{
    if (outAwake_ && !out_->Resting())
        return;
    // Speak leaves an output that is not awake alone meanwhile.
    outAwake_ = false;
    lock.unlock();
    const bool woken = out_->Wake();
    lock.lock();
    outAwake_ = woken;
}

void FliteVoice::WaitForText(std::unique_lock<std::mutex>& lock)
{
    const auto ready = [&] { return stop_ || hasPending_ || hasExpected_; };
    using Clock = std::chrono::steady_clock;
    auto quietSince = Clock::now();
    while (outAwake_ && !ready()) {
        // A quarter of a second late to rest costs nothing; checking often would.
        if (wake_.wait_for(lock, std::chrono::milliseconds(250), ready))
            return;
        if (out_->QueuedSamples() != 0) {
            quietSince = Clock::now();
            continue;
        }
        if (Clock::now() - quietSince < options_.restAfter)
            continue;
        // Speak leaves a resting output alone, so closing it, which can take
        // a while, need not hold up the caller.
        outAwake_ = false;
        lock.unlock();
        out_->Rest();
        // The memory synthesis and the device freed goes back to the system
        // while nothing is said, rather than staying with the program.
        malloc_trim(0);
        lock.lock();
    }
    wake_.wait(lock, ready);
}

void FliteVoice::Synthesise(const std::string& text)
{
    const std::vector<SpeechPiece> pieces = SpeechPieces(AsciiSpeechText(text));
    phraseSamples_ = 0;
    holding_ = true;
    held_.clear();
    bool whole = false;
    if (auto engine = LockEngine(true); engine.owns_lock()) {
        if (cst_voice* voice = LoadSpeaker(options_.speaker, &FliteCallbacks::Deliver)) {
            FliteCallbacks::synthesising = this;
            cutShort_ = false;
            whole = true;
            bool first = true;
            for (const SpeechPiece& piece : pieces) {
                // Only the phrase's own start: a later piece's pause is the pause at
                // its comma, which the listener needs.
                leadInLeft_ = first ? kLeadInUnknown : 0;
                onsetLeft_ = 0;
                first = false;
                {
                    std::lock_guard lock(mutex_);
                    if (JobDropped() || (!jobKeeps_ && !outAwake_) || phraseSamples_ >= kMaxPhraseSamples) {
                        whole = false;
                        break;
                    }
                }
                if (!SynthesisePiece(TheEngine(), voice, piece) || cutShort_) {
                    whole = false;
                    break;
                }
            }
            FliteCallbacks::synthesising = nullptr;
        }
    }
    std::lock_guard lock(mutex_);
    if (!JobDropped()) {
        if (jobKeeps_) {
            if (whole && !held_.empty()) {
                kept_.swap(held_);
                keptWhole_ = true;
            } else {
                DropKept();  // made when it is asked for
            }
        } else if (!held_.empty() && outAwake_) {
            // A phrase shorter than what is held at its start.
            out_->Queue(held_.data(), held_.size());
        }
    }
    std::vector<std::int16_t>().swap(held_);
    holding_ = false;
    keeping_ = false;
}

int FliteVoice::FirstKept(const cst_utterance* utterance, const cst_wave* wave, int start, int size)
{
    const int end = start + size;
    if (leadInLeft_ == kLeadInUnknown) {
        leadInLeft_ = LeadInSamples(utterance, wave->sample_rate);
        onsetLeft_ = wave->sample_rate * kOnsetSearchMs / 1000;
    }
    const int skip = std::min(leadInLeft_, size);
    leadInLeft_ -= skip;
    const int from = start + skip;
    if (leadInLeft_ > 0 || onsetLeft_ <= 0)
        return from;
    // The first sound of the word: the quiet before it, lead-in or a stop's
    // closure, is heard as a late answer and not as part of the word.
    const int searchEnd = std::min(end, from + onsetLeft_);
    int onset = from;
    while (onset < searchEnd && std::abs(wave->samples[onset]) <= kOnsetLevel)
        ++onset;
    onsetLeft_ -= onset - from;
    if (onset == searchEnd && onsetLeft_ > 0)
        return end;  // still quiet: the next block may hold the onset
    onsetLeft_ = 0;
    // Its rise is kept: samples before it in this wave were never queued.
    return std::max(0, onset - wave->sample_rate * kOnsetRiseMs / 1000);
}

bool FliteVoice::OnSamples(const std::int16_t* samples, int count, int sampleRate)
{
    std::unique_lock lock(mutex_);
    // Without an output woken for it, nobody would hear the rest of a phrase.
    if (JobDropped() || sampleRate != kSampleRate || (!jobKeeps_ && !outAwake_)) {
        cutShort_ = true;
        return false;
    }
    if (count > 0) {
        const std::size_t room = kMaxPhraseSamples - std::min(phraseSamples_, kMaxPhraseSamples);
        const std::size_t take = std::min(static_cast<std::size_t>(count), room);
        if (jobKeeps_ && held_.size() + take > kMaxKeptSamples) {
            DropKept();  // too long to keep: made when it is asked for
            cutShort_ = true;
            return false;
        }
        const std::size_t held = held_.size();
        held_.resize(held + take);
        level_.Apply(samples, held_.data() + held, take);
        phraseSamples_ += take;
        const bool full = phraseSamples_ >= kMaxPhraseSamples;
        if (!jobKeeps_ && (!holding_ || held_.size() >= startSamples_ || full)) {
            out_->Queue(held_.data(), held_.size());
            held_.clear();
            holding_ = false;
        }
        if (full) {
            cutShort_ = true;
            return false;
        }
    }
    if (jobKeeps_)
        return true;
    // Back-pressure: synthesis runs far ahead of playback, and a long text
    // would otherwise pile up in the output's queue.
    while (out_->QueuedSamples() > kMaxSamplesAhead) {
        wake_.wait_for(lock, kRecheck);
        if (JobDropped())
            return false;
    }
    return true;
}

namespace {

std::string SpeakerFromEnvironment()
{
    const char* chosen = std::getenv("QUIBBET_VOICE");
    if (chosen == nullptr || *chosen == '\0')
        return std::string(FliteVoice::kSpeakers[0]);
    for (std::string_view speaker : FliteVoice::kSpeakers)
        if (speaker == chosen)
            return std::string(speaker);
    std::fprintf(stderr,
                 "quibbet: QUIBBET_VOICE=%s is not one of cmu_us_rms, cmu_us_awb, cmu_us_slt; using cmu_us_rms\n",
                 chosen);
    return std::string(FliteVoice::kSpeakers[0]);
}

}  // namespace

std::unique_ptr<Voice> MakeVoice()
{
    try {
        FliteVoice::Options options;
        options.speaker = SpeakerFromEnvironment();
        // The voice is made as the program starts, while its windows are being
        // mapped and painted, which takes both cores of a small machine for
        // some 30 ms. Loading flite, opening the device with the sound server
        // and making the greeting then slow the windows down; a tenth of a
        // second later, nobody hears the difference.
        options.startAfter = std::chrono::milliseconds(100);
        constexpr int kRate = FliteVoice::kSampleRate;
        std::unique_ptr<AudioOut> out;
        if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver != nullptr && *driver != '\0') {
            // An SDL driver asked for by name: SDL's output, as asked.
            out = SdlAudioOut::OpenResting(kRate);
            if (!out)
                return nullptr;
        } else {
            // Both are opened on the worker, at the first phrase.
            out = std::make_unique<FallbackOut>(std::make_unique<PulseAudioOut>(kRate),
                                                [] { return SdlAudioOut::OpenResting(kRate); });
        }
        return std::make_unique<FliteVoice>(std::move(out), std::move(options));
    } catch (...) {
        return nullptr;  // no thread could be started
    }
}

}  // namespace speech
