#include "speech/flite_voice.h"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <flite/flite.h>

#include "speech/phrases.h"
#include "speech/pulse_out.h"

namespace speech {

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

// flite keeps its voices and its error handler in globals, so it is used by
// one voice at a time under this lock. The libraries are opened at run time,
// so that a machine without them still runs the program, silently; once
// opened they stay, and each speaker is registered once and kept.
struct Engine {
    std::mutex inUse;
    bool apiLoaded = false;
    int (*init)() = nullptr;
    cst_wave* (*textToWave)(const char*, cst_voice*) = nullptr;
    void (*deleteWave)(cst_wave*) = nullptr;
    cst_audio_streaming_info* (*newStreamingInfo)() = nullptr;
    cst_val* (*streamingInfoVal)(const cst_audio_streaming_info*) = nullptr;
    void (*featSet)(cst_features*, const char*, const cst_val*) = nullptr;
    void (*featSetFloat)(cst_features*, const char*, float) = nullptr;
    jmp_buf** errorJump = nullptr;
    // For the utterance's segments; without them nothing is trimmed.
    cst_relation* (*uttRelation)(const cst_utterance*, const char*) = nullptr;
    cst_item* (*relationHead)(const cst_relation*) = nullptr;
    cst_item* (*itemNext)(const cst_item*) = nullptr;
    const char* (*itemFeatString)(const cst_item*, const char*) = nullptr;
    float (*itemFeatFloat)(const cst_item*, const char*) = nullptr;
    bool segments = false;
    std::map<std::string, cst_voice*, std::less<>> speakers;  // nullptr: missing or broken
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

template <typename F>
bool Find(void* library, const char* name, F* function)
{
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

bool LoadApi(Engine& engine, void* library)
{
    if (engine.apiLoaded)
        return true;
    engine.apiLoaded =
        Find(library, "flite_init", &engine.init) && Find(library, "flite_text_to_wave", &engine.textToWave)
        && Find(library, "delete_wave", &engine.deleteWave)
        && Find(library, "new_audio_streaming_info", &engine.newStreamingInfo)
        && Find(library, "audio_streaming_info_val", &engine.streamingInfoVal)
        && Find(library, "feat_set", &engine.featSet) && Find(library, "flite_feat_set_float", &engine.featSetFloat)
        && Find(library, "cst_errjmp", &engine.errorJump);
    if (engine.apiLoaded) {
        engine.init();
        engine.segments =
            Find(library, "utt_relation", &engine.uttRelation) && Find(library, "relation_head", &engine.relationHead)
            && Find(library, "item_next", &engine.itemNext) && Find(library, "item_feat_string", &engine.itemFeatString)
            && Find(library, "item_feat_float", &engine.itemFeatFloat);
    }
    return engine.apiLoaded;
}

cst_voice* RegisterSpeaker(Engine& engine, const std::string& speaker)
{
    const std::string file = "libflite_" + speaker + ".so.1";
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    cst_voice* (*registerVoice)(const char*) = nullptr;
    if (!LoadApi(engine, library) || !Find(library, ("register_" + speaker).c_str(), &registerVoice))
        return nullptr;  // the library stays open: a voice library cannot be unloaded safely
    cst_voice* voice = registerVoice(nullptr);
    if (voice == nullptr)
        return nullptr;
    cst_audio_streaming_info* streaming = engine.newStreamingInfo();
    streaming->asc = &FliteCallbacks::Deliver;
    engine.featSet(voice->features, "streaming_info", engine.streamingInfoVal(streaming));
    return voice;
}

cst_voice* LoadSpeaker(const std::string& speaker)
{
    Engine& engine = TheEngine();
    auto known = engine.speakers.find(speaker);
    if (known == engine.speakers.end())
        known = engine.speakers.emplace(speaker, RegisterSpeaker(engine, speaker)).first;
    return known->second;
}

// Reads every page of flite's libraries once: the speaker's data and the
// lexicon. Otherwise they come in from their files as each sound or word is
// first needed: a card's name could wait on the disk, and the program's
// memory grew by most of a megabyte over the first cards played.
void ReadInFlite()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const char* name = info->dlpi_name;
            if (name == nullptr || std::strstr(name, "/libflite") == nullptr)
                return 0;
            const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                const std::uintptr_t end = start + segment.p_filesz;
                for (std::uintptr_t at = start & ~(page - 1); at < end; at += page)
                    static_cast<void>(*reinterpret_cast<const volatile char*>(std::max(at, start)));
            }
            return 0;
        },
        nullptr);
}

// flite opens every utterance with a pause: about a quarter of a second of
// near-silence before the first sound of the word, which a child hears as a
// slow answer to the key. Its length, from the utterance's leading pause
// segments, less a few milliseconds so that the word starts from quiet.
int LeadInSamples(const cst_utterance* utterance, int sampleRate)
{
    const Engine& engine = TheEngine();
    if (utterance == nullptr || !engine.segments)
        return 0;
    const cst_relation* segments = engine.uttRelation(utterance, "Segment");
    float end = 0;
    for (const cst_item* s = segments ? engine.relationHead(segments) : nullptr;
         s != nullptr && std::strcmp(engine.itemFeatString(s, "name"), "pau") == 0; s = engine.itemNext(s))
        end = engine.itemFeatFloat(s, "end");
    constexpr float kKeptSeconds = 0.01F;
    return std::max(0, static_cast<int>((end - kKeptSeconds) * static_cast<float>(sampleRate)));
}

// flite's fatal errors exit the process unless an error handler is set; with
// it they come back here and that utterance is dropped. Nothing with a
// destructor may live in this frame.
bool SynthesisePiece(const Engine& engine, cst_voice* voice, const SpeechPiece& piece)
{
    engine.featSetFloat(voice->features, "duration_stretch", piece.slowness);
    const char* const text = piece.text.c_str();
    jmp_buf handler;
    jmp_buf* const outer = *engine.errorJump;
    *engine.errorJump = &handler;
    if (setjmp(handler) != 0) {
        *engine.errorJump = outer;
        return false;
    }
    cst_wave* wave = engine.textToWave(text, voice);
    *engine.errorJump = outer;
    if (wave != nullptr)
        engine.deleteWave(wave);
    return true;
}

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool HasWord(std::string_view text) { return std::any_of(text.begin(), text.end(), IsWordChar); }

// Latin-1's letters U+00C0 to U+00FF by their base letters; "" for the two signs among them.
constexpr std::string_view kLatinLetters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E",  "E",  "E", "E", "I", "I", "I", "I", "D",  "N", "O",  "O", "O", "O",
    "O", "",  "O", "U", "U", "U", "U",  "Y", "TH", "ss", "a", "a", "a", "a", "a", "a", "ae", "c", "e",  "e", "e", "e",
    "i", "i", "i", "i", "d", "n", "o",  "o", "o",  "o",  "o", "",  "o", "u", "u", "u", "u",  "y", "th", "y",
};

}  // namespace

std::string PlainSpeechText(std::string_view text)
{
    std::string out;
    out.reserve(std::min(text.size(), FliteVoice::kMaxTextBytes));
    // Garbage that yields no output must not cost time in proportion to its size.
    const std::size_t scanLimit = std::min(text.size(), 4 * FliteVoice::kMaxTextBytes);
    std::size_t i = 0;
    while (i < scanLimit) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (valid) {
            const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
            valid = !overlong && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        }
        if (!valid) {
            ++i;  // resynchronise on the next byte
            continue;
        }
        const bool control = IsControl(code);
        if (out.size() + (control ? 1 : length) > FliteVoice::kMaxTextBytes)
            break;
        if (control)
            out.push_back(' ');  // keeps the words on either side apart
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string AsciiSpeechText(std::string_view plain)
{
    std::string out;
    out.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size();) {
        const auto lead = static_cast<unsigned char>(plain[i]);
        if (lead < 0x80) {
            out.push_back(plain[i]);
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead == 0xC3 && i + 1 < plain.size()) {
            const std::string_view letter = kLatinLetters[static_cast<unsigned char>(plain[i + 1]) - 0x80];
            out.append(letter.empty() ? std::string_view(" ") : letter);
        } else {
            out.push_back(' ');
        }
        i += length;
    }
    return out;
}

std::vector<SpeechPiece> SpeechPieces(std::string_view ascii)
{
    if (const auto letter = phrases::LetterAlone(ascii))
        return {{std::string(letter->text), letter->slowness}};
    std::vector<SpeechPiece> pieces;
    std::string piece;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        const char c = ascii[i];
        piece.push_back(c);
        const bool clauseEnd = (c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?')
                               && i + 1 < ascii.size() && ascii[i + 1] == ' ';
        if (clauseEnd && HasWord(piece) && HasWord(ascii.substr(i + 1))) {
            pieces.push_back({std::move(piece)});
            piece.clear();
        } else if (piece.size() >= FliteVoice::kMaxPieceChars) {
            const auto blank = piece.rfind(' ');
            if (blank == std::string::npos || blank == 0) {
                pieces.push_back({std::move(piece)});
                piece.clear();
            } else {
                pieces.push_back({piece.substr(0, blank)});
                piece.erase(0, blank);
            }
        }
    }
    if (!piece.empty())
        pieces.push_back({std::move(piece)});
    return pieces;
}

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
            loaded = LoadSpeaker(options_.speaker) != nullptr;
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
        if (cst_voice* voice = LoadSpeaker(options_.speaker)) {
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
