#include "speech/flite_engine.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace speech::flite_lib {

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

namespace {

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

cst_voice* RegisterSpeaker(Engine& engine, const std::string& speaker, cst_audio_stream_callback deliver)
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
    streaming->asc = deliver;
    engine.featSet(voice->features, "streaming_info", engine.streamingInfoVal(streaming));
    return voice;
}

}  // namespace

cst_voice* LoadSpeaker(const std::string& speaker, cst_audio_stream_callback deliver)
{
    Engine& engine = TheEngine();
    auto known = engine.speakers.find(speaker);
    if (known == engine.speakers.end())
        known = engine.speakers.emplace(speaker, RegisterSpeaker(engine, speaker, deliver)).first;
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

}  // namespace speech::flite_lib
