#include "speech/level.h"

#include <cmath>

namespace speech {

namespace {

constexpr float kFullScale = 32767.0F;

}  // namespace

Level::Level(float gainDb, float kneeDbfs)
    : gain_(std::pow(10.0F, gainDb / 20.0F)), knee_(std::pow(10.0F, kneeDbfs / 20.0F))
{}

std::int16_t Level::operator()(std::int16_t sample) const
{
    const float lifted = gain_ * static_cast<float>(sample) / kFullScale;
    float size = std::fabs(lifted);
    // Above the knee the curve keeps its slope of one where it starts and
    // approaches full scale without reaching it.
    if (size > knee_)
        size = knee_ + (1.0F - knee_) * std::tanh((size - knee_) / (1.0F - knee_));
    return static_cast<std::int16_t>(std::lround(std::copysign(size, lifted) * kFullScale));
}

void Level::Apply(const std::int16_t* from, std::int16_t* to, std::size_t count) const
{
    for (std::size_t i = 0; i < count; ++i)
        to[i] = (*this)(from[i]);
}

}  // namespace speech
