// How well the voice is understood: every phrase of the catalogue, the letter
// cards and the number cards are synthesised by the real voice and decoded by
// an offline recogniser (pocketsphinx, en-us model, its own settings) against
// a grammar of everything the program can say. A phrase counts when the
// recogniser hears exactly its words in most of gTakes takes: flite voices
// unvoiced sounds with random noise, so no two takes are the same, and one
// take can fall either way.
//
//   intelligibility_bench [speaker]            the catalogue, numbers and letters
//   intelligibility_bench [speaker] --letters  every candidate form and pace of
//                                              each letter, and the best of them
//   ... --takes N                              N takes of each instead of 9
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <flite/flite.h>

#include "audio_taps.h"
#include "speech/flite_voice.h"
#include "speech/level.h"
#include "speech/phrases.h"

extern "C" {
cst_voice* register_cmu_us_awb(const char*);
cst_voice* register_cmu_us_rms(const char*);
cst_voice* register_cmu_us_slt(const char*);
cst_voice* register_cmu_us_kal16(const char*);
}

namespace {

namespace phrases = speech::phrases;
using speech::FliteVoice;
using Samples = std::vector<std::int16_t>;

const char* const kModel = "/usr/share/pocketsphinx/model/en-us/en-us";
const char* const kDictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
// Takes of each phrase or form (--takes N). With 5, one letter's figure
// moved between runs with the noise of a take or two; 9 hold steadier.
int gTakes = 9;
// A listener hears a phrase out of silence, and the recogniser measures its
// noise floor on the first frames: without it, a letter's onset counts as noise.
constexpr std::size_t kSilence = FliteVoice::kSampleRate * 3 / 10;

struct Item {
    std::string group;
    std::string text;   // handed to Speak
    std::string words;  // what a listener should hear
};

const char* const kNumberWords[] = {"",         "one",     "two",     "three",     "four",     "five",     "six",
                                    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
                                    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

std::string LetterWord(char upper) { return std::string(1, static_cast<char>(upper - 'A' + 'a')); }

std::vector<Item> Catalogue()
{
    std::vector<Item> items;
    const auto word = [&](std::string text, std::string words) { items.push_back({"phrases", text, words}); };
    word(std::string(phrases::kGreeting), "quibbet toddlers");
    for (const char* w : {"colors",       "shapes",     "letters",    "numbers",  "red",       "green", "blue",
                          "yellow",       "brown",      "orange",     "black",    "grey",      "white", "purple",
                          "pink",         "square",     "circle",     "triangle", "rectangle", "oval",  "in order",
                          "random order", "lower case", "upper case", "sound on", "sound off"})
        word(w, w);
    word(phrases::Hello(""), "hello");
    word(phrases::Hello("Anna"), "hello anna");
    word(phrases::Timer("off"), "timer now off");
    for (int n = 1; n <= 6; ++n)
        word(phrases::Timer(std::to_string(n)),
             std::string("timer now set to ") + kNumberWords[n] + (n == 1 ? " second" : " seconds"));
    for (int n = 1; n <= 20; ++n)
        word(phrases::MaxNumber(std::to_string(n)), std::string("max number now set to ") + kNumberWords[n]);
    for (int n = 1; n <= 20; ++n)
        items.push_back({"numbers", phrases::Number(n), kNumberWords[n]});
    for (char c = 'A'; c <= 'Z'; ++c)
        items.push_back({"letters", phrases::Letter(std::string(1, c)), LetterWord(c)});
    return items;
}

// How the listener hears it. A figure that holds under one set-up only (the
// take in digital silence) chose the speaker and the letters for that set-up:
// a room has a noise floor, a take starts where the speech does, and a child
// may be further from the speaker.
struct Condition {
    const char* name;
    double gain;       // on the speech
    double noiseDbfs;  // a white noise floor under everything; 0: none
    bool trimmed;      // the engine's own quiet before and after the speech cut off
};
const Condition kConditions[] = {
    {"in digital silence", 1.0, 0, false},
    {"noise floor -60 dBFS, engine's silences trimmed", 1.0, -60, true},
    {"6 dB quieter, noise floor -50 dBFS, trimmed", 0.5, -50, true},
};

// The speech from its first to its last sample above -50 dBFS.
Samples Trimmed(const Samples& speech)
{
    constexpr int kQuiet = 104;
    const auto loud = [](std::int16_t s) { return std::abs(s) > kQuiet; };
    const auto first = std::find_if(speech.begin(), speech.end(), loud);
    const auto last = std::find_if(speech.rbegin(), speech.rend(), loud);
    if (first == speech.end())
        return {};
    return Samples(first, last.base());
}

// A take synthesised by flite directly, from where the voice would start
// it: the quiet before the word's first sound left out, as the voice does,
// so that the letters are judged as the voice plays them.
Samples FromItsOnset(const std::int16_t* samples, int count)
{
    constexpr int kQuiet = 104;  // -50 dBFS
    constexpr int kRise = FliteVoice::kSampleRate * 2 / 1000;
    int onset = 0;
    while (onset < count && std::abs(samples[onset]) <= kQuiet)
        ++onset;
    return Samples(samples + std::max(0, onset - kRise), samples + count);
}

// The take as the listener hears it; the same noise for the same take, so
// that the figures repeat from run to run.
Samples Heard(const Samples& speech, const Condition& condition, unsigned take)
{
    Samples samples(kSilence, 0);
    const Samples spoken = condition.trimmed ? Trimmed(speech) : speech;
    for (std::int16_t s : spoken)
        samples.push_back(static_cast<std::int16_t>(std::lround(s * condition.gain)));
    samples.resize(samples.size() + kSilence, 0);
    if (condition.noiseDbfs < 0) {
        std::mt19937 noise(take);
        std::normal_distribution<double> floor(0, 32768 * std::pow(10, condition.noiseDbfs / 20));
        for (std::int16_t& s : samples)
            s = static_cast<std::int16_t>(std::clamp(std::lround(s + floor(noise)), -32768L, 32767L));
    }
    return samples;
}

void WriteWav(const std::string& path, const Samples& samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = samples.size() * 2;
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(FliteVoice::kSampleRate);
    u32(FliteVoice::kSampleRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// The recogniser's dictionary cut down to the grammar's words. A letter is
// its own entry, the letter's name; "a" only as the name (EY), not as the
// article (AH), which would let a mumble count as the letter.
bool WriteDictionary(const std::string& path, const std::set<std::string>& words)
{
    std::ifstream in(kDictionary);
    if (!in)
        return false;
    std::ofstream out(path);
    for (std::string line; std::getline(in, line);) {
        const std::string head = line.substr(0, line.find(' '));
        const std::string word = head.substr(0, head.find('('));
        if (words.count(word) && word != "a")
            out << line << '\n';
    }
    out << "a EY\nquibbet K W IH B IH T\n";
    return true;
}

// What the recogniser hears in each recording, against one grammar of every
// phrase the program can say; empty when it could not run.
std::vector<std::string> Recognise(const std::vector<Samples>& recordings, const Condition& condition)
{
    char dirTemplate[] = "/tmp/quibbet-intelligibility-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr)
        return {};
    const std::string dir = dirTemplate;
    std::ofstream ctl(dir + "/ctl");
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        WriteWav(dir + "/u" + std::to_string(i) + ".wav", Heard(recordings[i], condition, unsigned(i)));
        ctl << 'u' << i << '\n';
    }
    ctl.close();

    std::set<std::string> words, alternatives;
    for (const Item& item : Catalogue()) {
        alternatives.insert(item.words);
        std::istringstream split(item.words);
        for (std::string w; split >> w;)
            words.insert(w);
    }
    {
        std::ofstream grammar(dir + "/phrases.gram");
        grammar << "#JSGF V1.0;\ngrammar phrases;\npublic <phrase> = ";
        const char* separator = "";
        for (const std::string& a : alternatives) {
            grammar << separator << a;
            separator = " | ";
        }
        grammar << ";\n";
    }
    std::vector<std::string> heard;
    const std::string command = std::string("pocketsphinx_batch -hmm ") + kModel + " -dict " + dir + "/dict -jsgf "
                                + dir + "/phrases.gram -ctl " + dir + "/ctl -cepdir " + dir
                                + " -cepext .wav -adcin yes -adchdr 44 -samprate 16000 -hyp " + dir + "/hyp > " + dir
                                + "/log 2>&1";
    if (!WriteDictionary(dir + "/dict", words))
        std::printf("no recogniser model: install pocketsphinx and pocketsphinx-en-us\n");
    else if (std::system(command.c_str()) != 0)
        std::printf("pocketsphinx_batch failed; see %s/log\n", dir.c_str());
    else {
        std::map<std::size_t, std::string> byId;
        std::ifstream hyp(dir + "/hyp");
        for (std::string line; std::getline(hyp, line);) {
            const auto open = line.rfind(" (u");
            if (open != std::string::npos)
                byId[std::stoul(line.substr(open + 3))] = line.substr(0, open);
        }
        heard.resize(recordings.size());
        for (auto& [id, text] : byId)
            if (id < heard.size())
                heard[id] = text;
        std::error_code ignored;  // a recording left in /tmp is no reason to lose the figures
        std::filesystem::remove_all(dir, ignored);
    }
    return heard;
}

int Catalogue(const std::string& speaker)
{
    auto tap = std::make_unique<speech::testing::TapOut>();
    auto* out = tap.get();
    FliteVoice voice(std::move(tap), FliteVoice::Options{.speaker = speaker});
    const std::vector<Item> items = Catalogue();
    std::vector<Samples> recordings;
    for (int take = 0; take < gTakes; ++take)
        for (const Item& item : items) {
            voice.Speak(item.text);
            voice.WaitUntilSynthesised(std::chrono::seconds(30));
            recordings.push_back(out->LastTake());
        }
    if (voice.Failed()) {
        std::printf("speaker %s did not load\n", speaker.c_str());
        return 1;
    }
    std::printf("speaker %s, %d takes of each phrase\n", speaker.c_str(), gTakes);
    // Per group: understood phrases, right takes, phrases; per condition and pooled.
    using Score = std::map<std::string, std::array<int, 3>>;
    Score pooled;
    for (const Condition& condition : kConditions) {
        const std::vector<std::string> heard = Recognise(recordings, condition);
        if (heard.empty())
            return 1;
        std::printf("heard %s:\n", condition.name);
        Score score;
        for (std::size_t i = 0; i < items.size(); ++i) {
            int right = 0;
            std::string wrong;
            for (int take = 0; take < gTakes; ++take) {
                const std::string& got = heard[take * items.size() + i];
                if (got == items[i].words)
                    ++right;
                else
                    wrong += " \"" + got + "\"";
            }
            for (Score* s : {&score, &pooled}) {
                auto& counts = (*s)[items[i].group];
                counts[0] += 2 * right > gTakes;
                counts[1] += right;
                counts[2] += 1;
            }
            if (right < gTakes)
                std::printf("  %-8s \"%s\" heard right %d of %d, else as%s\n", items[i].group.c_str(),
                            items[i].text.c_str(), right, gTakes, wrong.c_str());
        }
        for (const auto& [group, counts] : score)
            std::printf("%-8s %d of %d understood (%d of %d takes heard exactly)\n", group.c_str(), counts[0],
                        counts[2], counts[1], counts[2] * gTakes);
    }
    std::printf("pooled over the %zu conditions:\n", std::size(kConditions));
    for (const auto& [group, counts] : pooled)
        std::printf("%-8s %d of %d understood (%.0f %%; %d of %d takes heard exactly)\n", group.c_str(), counts[0],
                    counts[2], 100.0 * counts[0] / counts[2], counts[1], counts[2] * gTakes);
    return 0;
}

// Spellings of a letter that flite may say with other sounds than the letter
// itself: a longer vowel, the name as a word, a question's rise. The vowels
// and y only after a comma or as a word, since "a" alone is the article.
// Spellings flite says with exactly the letter's sounds cost time and
// nothing else, and a few are among them: which ones differ is flite's
// lexicon's business, not this list's.
std::vector<std::string> CandidateTexts(char upper)
{
    const std::string letter = LetterWord(upper);
    std::vector<std::string> texts = {phrases::Letter(letter)};
    const std::map<char, std::vector<std::string>> others = {
        {'A', {", ay", "ay", ", a?"}},
        {'B', {"beee", "b?", "bee?"}},
        {'C', {"seee", "c?", "cee"}},
        {'D', {"deee", "d?", "dee?", "dee", "deee?"}},
        {'E', {", ee", "ee", ", eee", ", e?", "eee", ", ee?", "e?"}},
        {'F', {"eff", "f?", "ef", "eff?"}},
        {'G', {"jeee", "g?", "gee"}},
        {'H', {"aitch", "h?", "aych"}},
        {'I', {", eye", "eye", ", i?", "aye", ", aye", "eye?"}},
        {'J', {"jay", "j?"}},
        {'K', {"kay", "k?", "kay?", "kaye"}},
        {'L', {"el", "l?", "ell"}},
        {'M', {"em", "m?"}},
        {'N', {"en", "n?", "enn", ", en", "en?"}},
        {'O', {", oh", "oh", ", o?"}},
        {'P', {"peee", "p?", "pee?"}},
        {'Q', {"queue", "q?", "kew"}},
        {'R', {"are", "r?", "arr"}},
        {'S', {"ess", "s?", "es"}},
        {'T', {"teee", "t?", "tee?"}},
        {'U', {", you", "you", ", u?"}},
        {'V', {"veee", "v?", "vee?", "veee?", "vee"}},
        {'W', {"w?", "double you"}},
        {'X', {"ex", "x?", "ecks", "ex?", "ecks?"}},
        {'Y', {", why", "why", ", y?"}},
        {'Z', {"zeee", "z?", "zee?", "zee", "zzee", "zeee?"}},
    };
    if (const auto found = others.find(upper); found != others.end())
        texts.insert(texts.end(), found->second.begin(), found->second.end());
    // The table's own form, whatever it is, is always tried.
    const std::string chosen(phrases::SpokenLetter(upper).text);
    if (std::find(texts.begin(), texts.end(), chosen) == texts.end())
        texts.push_back(chosen);
    return texts;
}

// Every candidate text of every letter at every pace, gTakes takes each,
// synthesised by flite directly (the voice says a letter only in its chosen form).
int ChooseLetters(const std::string& speaker)
{
    const std::map<std::string, std::function<cst_voice*()>> speakers = {
        {"cmu_us_awb", [] { return register_cmu_us_awb(nullptr); }},
        {"cmu_us_rms", [] { return register_cmu_us_rms(nullptr); }},
        {"cmu_us_slt", [] { return register_cmu_us_slt(nullptr); }},
        {"cmu_us_kal16", [] { return register_cmu_us_kal16(nullptr); }},
    };
    if (!speakers.count(speaker))
        return 1;
    flite_init();
    cst_voice* voice = speakers.at(speaker)();
    const speech::Level level;  // as the voice plays every sample
    const float paces[] = {1.0F, 1.15F, 1.3F, 1.5F, 1.7F};
    struct Candidate {
        char letter;
        std::string text;
        float pace;
    };
    std::vector<Candidate> candidates;
    std::vector<Samples> recordings;
    for (char upper = 'A'; upper <= 'Z'; ++upper)
        for (const std::string& text : CandidateTexts(upper))
            for (float pace : paces) {
                candidates.push_back({upper, text, pace});
                flite_feat_set_float(voice->features, "duration_stretch", pace);
                for (int take = 0; take < gTakes; ++take) {
                    cst_wave* wave = flite_text_to_wave(text.c_str(), voice);
                    recordings.push_back(FromItsOnset(wave->samples, wave->num_samples));
                    level.Apply(recordings.back().data(), recordings.back().data(), recordings.back().size());
                    delete_wave(wave);
                }
            }
    // right[c][k]: takes of candidate c heard right under condition k.
    std::vector<std::array<int, std::size(kConditions)>> right(candidates.size());
    for (std::size_t k = 0; k < std::size(kConditions); ++k) {
        const std::vector<std::string> heard = Recognise(recordings, kConditions[k]);
        if (heard.empty())
            return 1;
        for (std::size_t c = 0; c < candidates.size(); ++c)
            for (int take = 0; take < gTakes; ++take)
                right[c][k] += heard[c * gTakes + take] == LetterWord(candidates[c].letter);
    }
    std::printf("speaker %s, %d takes of each form at each pace, heard right under each condition:\n", speaker.c_str(),
                gTakes);
    for (std::size_t k = 0; k < std::size(kConditions); ++k)
        std::printf("  %zu: %s\n", k + 1, kConditions[k].name);
    const auto pooled = [&](std::size_t c) { return right[c][0] + right[c][1] + right[c][2]; };
    // Understood under a condition: most of its takes heard right there.
    const auto understood = [&](std::size_t c, std::size_t k) { return 2 * right[c][k] > gTakes; };
    const auto holds = [&](std::size_t c) {
        return std::all_of(std::begin(kConditions), std::end(kConditions),
                           [&](const Condition& k) { return understood(c, std::size_t(&k - kConditions)); });
    };
    const auto cell = [&](std::size_t c) {
        char text[96];
        std::snprintf(text, sizeof text, "\"%s\"x%.2f %d/%d/%d", candidates[c].text.c_str(), candidates[c].pace,
                      right[c][0], right[c][1], right[c][2]);
        return std::string(text);
    };
    std::array<int, std::size(kConditions)> tableUnderstood{}, bestUnderstood{};
    for (char upper = 'A'; upper <= 'Z'; ++upper) {
        const phrases::LetterForm chosen = phrases::SpokenLetter(upper);
        std::optional<std::size_t> table, best;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (candidates[c].letter != upper)
                continue;
            if (candidates[c].text == chosen.text && candidates[c].pace == chosen.slowness)
                table = c;
            // The best form holds under every condition where any form does,
            // then has the most takes heard right over all of them.
            if (!best || std::pair(holds(c), pooled(c)) > std::pair(holds(*best), pooled(*best)))
                best = c;
        }
        for (std::size_t k = 0; k < std::size(kConditions); ++k) {
            tableUnderstood[k] += table && understood(*table, k);
            bestUnderstood[k] += understood(*best, k);
        }
        std::printf("%c: table %s, best %s%s\n", upper, table ? cell(*table).c_str() : "(not a candidate)",
                    cell(*best).c_str(), holds(*best) ? "" : " (holds under no form)");
    }
    for (std::size_t k = 0; k < std::size(kConditions); ++k)
        std::printf("letters understood, %s: %d of 26 in the table's forms, %d of 26 in the best\n",
                    kConditions[k].name, tableUnderstood[k], bestUnderstood[k]);
    const auto sum = [](const auto& a) { return a[0] + a[1] + a[2]; };
    std::printf("letters understood, pooled: %.0f %% in the table's forms, %.0f %% in the best\n",
                100.0 * sum(tableUnderstood) / (26 * std::size(kConditions)),
                100.0 * sum(bestUnderstood) / (26 * std::size(kConditions)));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string speaker(FliteVoice::kSpeakers[0]);
    bool letters = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--letters")
            letters = true;
        else if (arg == "--takes" && i + 1 < argc)
            gTakes = std::max(1, std::atoi(argv[++i]));
        else
            speaker = arg;
    }
    return letters ? ChooseLetters(speaker) : Catalogue(speaker);
}
