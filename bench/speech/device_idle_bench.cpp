// What an SDL audio device that is kept open costs while nothing is said:
// the process's own CPU over 5 s with the device playing silence, paused,
// and closed, at the voice's rate and the sink's, with two period sizes.
// SDL 2.26's audio thread feeds an open device silence, paused or not.
// Run inside tests/e2e/run_e2e.sh, which gives it a PulseAudio server.
#include <SDL.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>

#include <unistd.h>

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Measure(const char* what)
{
    const double before = CpuSeconds();
    sleep(5);
    std::printf("%-40s %.2f %% of a core\n", what, (CpuSeconds() - before) / 5 * 100);
    std::fflush(stdout);
}

}  // namespace

int main(int, char**)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 1;
    std::printf("SDL audio driver %s\n", SDL_GetCurrentAudioDriver());
    for (int rate : {16000, 48000})
        for (int period : {128, 512}) {
            SDL_AudioSpec want{}, have{};
            want.freq = rate;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = Uint16(period);
            const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device == 0)
                return 1;
            char what[96];
            SDL_PauseAudioDevice(device, 0);
            std::snprintf(what, sizeof what, "%d Hz, %d samples: open, silence", rate, period);
            Measure(what);
            SDL_PauseAudioDevice(device, 1);
            std::snprintf(what, sizeof what, "%d Hz, %d samples: paused", rate, period);
            Measure(what);
            SDL_CloseAudioDevice(device);
        }
    Measure("closed, SDL's audio started");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
