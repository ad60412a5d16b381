// The voice as the sound server's sink plays it, recorded at the null sink's
// monitor (run inside tests/e2e/run_e2e.sh, which gives it a PulseAudio
// server with the sink "cap"), for each output the voice can have: the
// server's own stream at several latencies, and SDL's output at several
// periods (what the voice falls back on where no server answers). For each,
// on a quiet machine and with busy loops on the cores:
//   - Speak to the first sample above -40 dBFS at the sink: a phrase made
//     ahead with the output awake, one made ahead with the output at rest,
//     and one made when it is asked for;
//   - Speak to the end of the old phrase at the sink (the cut);
//   - the longest run of exact zeros inside each phrase (a stream that ran
//     dry), and how many phrases hold one over 2 ms.
// SINK_BENCH_OUTPUTS="pulse:20 sdl:128 ..." chooses the outputs (each
// latency in ms, each period in samples), SINK_BENCH_BUSY the busy loops of
// the second pass (2; 0 leaves it out), SINK_BENCH_TIMES the phrases per
// figure (20), SINK_BENCH_START_HELD_MS how much of a phrase made when asked
// is queued at once (the voice's own choice), SINK_BENCH_VERBOSE=1 prints
// every phrase.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_taps.h"
#include "speech/flite_voice.h"
#include "speech/pulse_out.h"

namespace {

using Clock = std::chrono::steady_clock;
using speech::FliteVoice;
using speech::testing::TapOut;

constexpr int kRate = 48000;
constexpr int kAudible = 328;  // -40 dBFS

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
double Now() { return Seconds(Clock::now()); }

// The monitor of the sink "cap", each block stamped with the time it came.
class Recorder {
public:
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("parec", "parec", "-d", "cap.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                   "--latency-msec=5", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        if (pid_ < 0)
            return false;
        thread_ = std::thread([this] {
            std::int16_t block[240];
            for (;;) {
                const ssize_t got = read(fd_, block, sizeof block);
                if (got <= 0)
                    return;
                const double now = Now();
                std::lock_guard lock(mutex_);
                samples_.insert(samples_.end(), block, block + got / 2);
                blocks_.push_back({now, samples_.size()});
            }
        });
        return true;
    }
    ~Recorder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    // The first audible sample at or after t, and when it played; and the
    // longest run of exact zeros between audible samples after it until a
    // quarter second of quiet.
    struct Sound {
        double at = -1;
        double longestZerosMs = 0;
    };
    Sound After(double t)
    {
        WaitUntil(t + 2.5);
        std::lock_guard lock(mutex_);
        Sound sound;
        std::size_t i = IndexAt(t);
        while (i < samples_.size() && std::abs(samples_[i]) <= kAudible)
            ++i;
        if (i >= samples_.size())
            return sound;
        sound.at = TimeOf(i);
        std::size_t quiet = 0, zeros = 0, sinceSound = 0, longest = 0;
        for (; i < samples_.size() && quiet < kRate / 4; ++i) {
            if (samples_[i] == 0) {
                ++zeros;
            } else {
                sinceSound = std::max(sinceSound, zeros);
                zeros = 0;
            }
            if (std::abs(samples_[i]) > kAudible) {
                quiet = 0;
                longest = std::max(longest, sinceSound);
                sinceSound = 0;
            } else {
                ++quiet;
            }
        }
        sound.longestZerosMs = longest * 1000.0 / kRate;
        return sound;
    }
    // Returns once nothing audible has reached the sink for ms.
    void WaitQuiet(int ms)
    {
        for (;;) {
            const double now = Now();
            WaitUntil(now);
            {
                std::lock_guard lock(mutex_);
                bool loud = false;
                for (std::size_t i = IndexAt(now - ms / 1000.0); i < samples_.size() && !loud; ++i)
                    loud = std::abs(samples_[i]) > kAudible;
                if (!loud)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // When the sound going on at t stops: the first run of 2 ms of exact
    // zeros after t.
    double EndAfter(double t)
    {
        WaitUntil(t + 1.0);
        std::lock_guard lock(mutex_);
        std::size_t zeros = 0;
        for (std::size_t i = IndexAt(t); i < samples_.size(); ++i) {
            zeros = samples_[i] == 0 ? zeros + 1 : 0;
            if (zeros >= std::size_t(kRate / 500))
                return TimeOf(i + 1 - zeros);
        }
        return -1;
    }

private:
    void WaitUntil(double t)
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!blocks_.empty() && blocks_.back().arrived >= t)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    double TimeOf(std::size_t i) const
    {
        auto block = std::lower_bound(blocks_.begin(), blocks_.end(), i + 1,
                                      [](const Block& b, std::size_t end) { return b.end < end; });
        if (block == blocks_.end())
            return -1;
        return block->arrived - double(block->end - i) / kRate;
    }
    std::size_t IndexAt(double t) const
    {
        auto b = std::lower_bound(blocks_.begin(), blocks_.end(), t,
                                  [](const Block& block, double time) { return block.arrived < time; });
        if (b == blocks_.end())
            return samples_.size();
        const std::size_t begin = b == blocks_.begin() ? 0 : (b - 1)->end;
        for (std::size_t i = begin; i < b->end; ++i)
            if (TimeOf(i) >= t)
                return i;
        return b->end;
    }
    struct Block {
        double arrived;
        std::size_t end;
    };
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<Block> blocks_;
};

// Busy processes, one per loop, stopped by their ids.
class Load {
public:
    explicit Load(int loops)
    {
        for (int i = 0; i < loops; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;)
                    n = n + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~Load()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids_;
};

struct Figures {
    std::vector<double> ms;
    int unheard = 0;
    int gaps = 0;
    double longestZerosMs = 0;
    void Add(const Recorder::Sound& sound, double from)
    {
        if (sound.at < 0) {
            ++unheard;
            return;
        }
        ms.push_back((sound.at - from) * 1000);
        gaps += sound.longestZerosMs > 2.0;
        longestZerosMs = std::max(longestZerosMs, sound.longestZerosMs);
    }
    std::string Text() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        char text[160];
        if (v.empty())
            std::snprintf(text, sizeof text, "none heard");
        else
            std::snprintf(text, sizeof text, "%.1f / %.1f ms [%.1f-%.1f]%s", v[v.size() / 2],
                          v[std::min(v.size() - 1, v.size() * 9 / 10)], v.front(), v.back(),
                          unheard > 0 ? (" " + std::to_string(unheard) + " unheard").c_str() : "");
        return text;
    }
};

const char* const kNames[] = {"rectangle", "triangle", "circle", " 17", "beee", "purple", "yellow"};
// No comma: nothing in it is quiet for long.
const char* const kLong =
    "red green blue yellow brown orange black grey white purple pink square circle triangle rectangle oval";

bool Settle(FliteVoice& voice) { return voice.WaitUntilSynthesised(std::chrono::seconds(10)); }

void Measure(const std::string& output, int loops, int times, Recorder& rec)
{
    const auto colon = output.find(':');
    const std::string kind = output.substr(0, colon);
    const int size = std::atoi(output.substr(colon + 1).c_str());
    std::unique_ptr<speech::AudioOut> inner;
    std::string label;
    if (kind == "pulse") {
        auto pulse = std::make_unique<speech::PulseAudioOut>(FliteVoice::kSampleRate, std::chrono::milliseconds(size));
        if (!pulse->Wake()) {
            std::printf("| %s | no sound server |\n", output.c_str());
            return;
        }
        pulse->Rest();
        inner = std::move(pulse);
        label = "server's stream, latency " + std::to_string(size) + " ms";
    } else {
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        inner = speech::SdlAudioOut::OpenResting(FliteVoice::kSampleRate, size);
        if (!inner) {
            std::printf("| %s | SDL's audio did not start |\n", output.c_str());
            return;
        }
        label = "SDL, period " + std::to_string(size) + " samples";
    }
    auto owned = std::make_unique<TapOut>(std::move(inner), false);
    TapOut* tap = owned.get();
    FliteVoice::Options options;
    options.restAfter = std::chrono::milliseconds(300);
    if (const char* held = std::getenv("SINK_BENCH_START_HELD_MS"))
        options.startHeld = std::chrono::milliseconds(std::atoi(held));
    FliteVoice voice(std::move(owned), options);
    Load load(loops);
    voice.Speak("quibbet, toddlers");
    Settle(voice);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    Figures keptAwake, keptRested, made, cut;
    std::vector<double> speakUs;  // how long Speak took the caller, when it queued what was made ahead
    const bool verbose = std::getenv("SINK_BENCH_VERBOSE") != nullptr;
    const auto note = [&](const char* what, const Recorder::Sound& sound, double t) {
        if (verbose)
            std::printf("  %s: %.1f ms, zeros %.1f ms\n", what, sound.at < 0 ? -1.0 : (sound.at - t) * 1000,
                        sound.longestZerosMs);
        return sound;
    };
    for (int i = 0; i < times; ++i) {
        const char* name = kNames[i % std::size(kNames)];
        // Made ahead, the output awake.
        voice.Prepare(name);
        Settle(voice);
        rec.WaitQuiet(150);
        double t = Now();
        voice.Speak(name);
        speakUs.push_back((Now() - t) * 1e6);
        keptAwake.Add(note("made ahead", rec.After(t), t), t);
        // Made ahead, then the output let go.
        const int rests = tap->Rests();
        voice.Prepare(name);
        Settle(voice);
        while (tap->Rests() == rests)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rec.WaitQuiet(150);
        t = Now();
        voice.Speak(name);
        keptRested.Add(note("made ahead, at rest", rec.After(t), t), t);
        // Made when it is asked for.
        Settle(voice);
        rec.WaitQuiet(150);
        t = Now();
        voice.Speak(name);
        made.Add(note("made when asked", rec.After(t), t), t);
        // The cut of a long phrase, with nothing after it.
        Settle(voice);
        rec.WaitQuiet(150);
        voice.Speak(kLong);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        t = Now();
        voice.Speak("");
        const double end = rec.EndAfter(t);
        if (verbose)
            std::printf("  cut: %.1f ms\n", end < 0 ? -1.0 : (end - t) * 1000);
        if (end >= 0)
            cut.ms.push_back((end - t) * 1000);
        else
            ++cut.unheard;
        Settle(voice);
    }
    const std::string loadText = loops > 0 ? std::to_string(loops) + " busy loops" : "quiet";
    std::sort(speakUs.begin(), speakUs.end());
    std::printf("| %s | %s | %.0f / %.0f us | %s | %s | %s | %s | %d of %d | %.1f ms |\n", label.c_str(),
                loadText.c_str(), speakUs[speakUs.size() / 2], speakUs.back(), keptAwake.Text().c_str(),
                keptRested.Text().c_str(), made.Text().c_str(), cut.Text().c_str(),
                keptAwake.gaps + keptRested.gaps + made.gaps, 3 * times,
                std::max({keptAwake.longestZerosMs, keptRested.longestZerosMs, made.longestZerosMs}));
    std::fflush(stdout);
}

}  // namespace

int main()
{
    Recorder rec;
    if (!rec.Start()) {
        std::printf("sink_bench: parec did not start (run inside tests/e2e/run_e2e.sh)\n");
        return 1;
    }
    std::string outputs = "pulse:20 pulse:5 pulse:10 pulse:40 sdl:128 sdl:256 sdl:512";
    if (const char* chosen = std::getenv("SINK_BENCH_OUTPUTS"))
        outputs = chosen;
    const char* busy = std::getenv("SINK_BENCH_BUSY");
    const char* times = std::getenv("SINK_BENCH_TIMES");
    const int loops = busy ? std::atoi(busy) : 2;
    const int n = times ? std::max(1, std::atoi(times)) : 20;
    std::printf("Speak to the first sample above -40 dBFS at the sink (median / p90 [range]), Speak to the end of the "
                "old phrase there, and the gaps inside the phrases\n");
    std::printf(
        "| output | load | Speak on the caller, made ahead (median / max) | made ahead, output awake | made "
        "ahead, output at rest | made when asked | cut of the old phrase | phrases with zeros over 2 ms | longest "
        "zeros inside a phrase |\n|---|---|---|---|---|---|---|---|---|\n");
    std::istringstream list(outputs);
    for (std::string output; list >> output;)
        for (int l : {0, loops}) {
            Measure(output, l, n, rec);
            if (loops == 0)
                break;
        }
    return 0;
}
