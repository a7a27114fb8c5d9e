#include "tonedetector.h"

#include <cmath>

namespace {

// 200 ms at 8 kHz: 5 Hz bins, short enough to follow a call.
constexpr int blockDuration = 5;
constexpr int lowest = 100;
constexpr int highest = 3800;
constexpr int step = 10;

double goertzelPower(const QList<float> &samples, double frequency, int sampleRate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / sampleRate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

} // namespace

ToneDetector::ToneDetector(int sampleRate)
    : sampleRate_(sampleRate)
{
    block_.reserve(sampleRate_ / blockDuration);
}

void ToneDetector::addSamples(const int16_t *samples, int count)
{
    const int blockSize = sampleRate_ / blockDuration;
    for (int i = 0; i < count; ++i) {
        block_.append(samples[i] / 32768.0f);
        if (block_.size() == blockSize) {
            analyse();
            block_.clear();
        }
    }
}

void ToneDetector::analyse()
{
    ++blocks_;
    double energy = 0.0;
    for (float sample : block_)
        energy += double(sample) * sample;
    // Silence, or noise too faint to call a tone.
    if (energy / block_.size() < 1e-5)
        return;
    double best = 0.0;
    int bestFrequency = 0;
    for (int frequency = lowest; frequency <= highest && frequency < sampleRate_ / 2; frequency += step) {
        const double power = goertzelPower(block_, frequency, sampleRate_);
        if (power > best) {
            best = power;
            bestFrequency = frequency;
        }
    }
    // A pure tone puts about N/2 times its energy into its bin; speech or noise spreads out.
    if (best > 0.25 * energy * block_.size() / 2.0)
        frequency_ = bestFrequency;
}
