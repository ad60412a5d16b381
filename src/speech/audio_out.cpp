#include "speech/audio_out.h"

#include <dlfcn.h>

#include <cstring>
#include <new>

#include <SDL.h>

namespace speech {
namespace {

extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Where no sound server runs, SDL falls back on ALSA, whose library prints a
// dozen lines on standard error for every device that will not open. The
// program shows and logs nothing of its own failures; neither may ALSA.
void QuietAlsa()
{
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver == nullptr || std::strcmp(driver, "alsa") != 0)
        return;
    // Already loaded by SDL's driver; this only finds it.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (alsa == nullptr)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        setHandler(&IgnoreAlsaError);
    dlclose(alsa);
}

bool StartSdlAudio()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    QuietAlsa();
    return true;
}

}  // namespace

bool FallbackOut::Wake()
{
    if (first_ && first_->Wake()) {
        if (active_ == second_.get() && second_)
            second_->Rest();
        active_ = first_.get();
        return true;
    }
    if (!second_ && makeSecond_)
        second_ = makeSecond_();
    active_ = second_ && second_->Wake() ? second_.get() : nullptr;
    return active_ != nullptr;
}

std::uint32_t SdlAudioOut::OpenDevice(int sampleRate, int askedPeriod, int* periodSamples)
{
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(askedPeriod);
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the device really wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device != 0) {
        *periodSamples = have.samples;
        SDL_PauseAudioDevice(device, 0);
    }
    return device;
}

void SdlAudioOut::CloseDevice(std::uint32_t device)
{
    // Nothing left to play and the device stopped first: closing a playing
    // PulseAudio stream otherwise waits for it to drain.
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);
}

std::unique_ptr<SdlAudioOut> SdlAudioOut::OpenResting(int sampleRate, int periodSamples)
{
    // SDL would otherwise turn SIGINT and SIGTERM into SDL_QUIT events that
    // nobody reads, and the program could no longer be stopped by them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Quibbet");
    if (!StartSdlAudio())
        return nullptr;
    auto* out = new (std::nothrow) SdlAudioOut(0, sampleRate, periodSamples);
    if (out == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::unique_ptr<SdlAudioOut>(out);
}

std::unique_ptr<SdlAudioOut> SdlAudioOut::Open(int sampleRate, int periodSamples)
{
    auto out = OpenResting(sampleRate, periodSamples);
    if (!out || !out->Wake())
        return nullptr;
    return out;
}

SdlAudioOut::~SdlAudioOut()
{
    if (device_ != 0)
        CloseDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOut::Rest()
{
    if (device_ == 0)
        return;
    CloseDevice(device_);
    device_ = 0;
}

bool SdlAudioOut::Wake()
{
    if (device_ != 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (failedAt_) {
        // Asked for by the next phrase, never by a timer: an idle program
        // stays idle, and a child pressing keys meets at most one try a second.
        if (now - *failedAt_ < kRetryAfter)
            return false;
        // SDL keeps the driver it found at the start; a sound server started
        // since is only found by starting its audio again.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (!StartSdlAudio()) {
            // Quitting it again, here or at the end, is harmless to SDL.
            failedAt_ = now;
            return false;
        }
    }
    device_ = OpenDevice(sampleRate_, askedPeriod_, &periodSamples_);
    if (device_ == 0)
        failedAt_ = now;
    else
        failedAt_.reset();
    return device_ != 0;
}

void SdlAudioOut::Queue(const std::int16_t* samples, std::size_t count)
{
    if (device_ != 0)
        SDL_QueueAudio(device_, samples, static_cast<Uint32>(count * sizeof(std::int16_t)));
}

void SdlAudioOut::Clear()
{
    if (device_ != 0)
        SDL_ClearQueuedAudio(device_);
}

std::size_t SdlAudioOut::QueuedSamples() const
{
    return device_ != 0 ? SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t) : 0;
}

}  // namespace speech
