#pragma once

#include <cstddef>
#include <cstdint>

namespace speech {

// flite's speakers say some letters 5 to 6 dB below the rest, and a child a
// little further from the speakers loses them first. Every sample is lifted
// by `gainDb`; where that would pass `kneeDbfs` the level bends smoothly
// towards full scale instead, so the loudest sounds are never clipped and
// the quiet ones keep the whole gain. One sample at a time: nothing is held
// back, so the voice starts as soon as before.
struct Level {
    static constexpr float kGainDb = 4.0F;
    static constexpr float kKneeDbfs = -3.0F;

    explicit Level(float gainDb = kGainDb, float kneeDbfs = kKneeDbfs);
    std::int16_t operator()(std::int16_t sample) const;
    void Apply(const std::int16_t* from, std::int16_t* to, std::size_t count) const;

private:
    float gain_;
    float knee_;  // as a fraction of full scale
};

}  // namespace speech
