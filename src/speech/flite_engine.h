#pragma once

// flite itself: its functions found in its libraries at run time, each
// speaker registered once and kept, one piece of text made into samples.
// Everything here is used under Engine::inUse.

#include <csetjmp>
#include <map>
#include <mutex>
#include <string>

#include <flite/flite.h>

#include "speech/speech_text.h"

namespace speech::flite_lib {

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

Engine& TheEngine();

// The speaker, registered at its first use with deliver as the receiver of
// its samples; nullptr when its library is missing or broken (for good).
cst_voice* LoadSpeaker(const std::string& speaker, cst_audio_stream_callback deliver);

// Reads every page of flite's libraries in once.
void ReadInFlite();

// The utterance's lead-in, in samples: its leading pause, less a few
// milliseconds. 0 where the segments cannot be read.
int LeadInSamples(const cst_utterance* utterance, int sampleRate);

// Makes one piece; its samples go to the speaker's receiver. False when
// flite failed on it (the utterance is dropped, the process goes on).
bool SynthesisePiece(const Engine& engine, cst_voice* voice, const SpeechPiece& piece);

}  // namespace speech::flite_lib
