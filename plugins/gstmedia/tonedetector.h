#pragma once

#include <QtCore/QList>

#include <cstdint>

// Finds the strongest steady tone in 16-bit mono samples, block by block, with the
// Goertzel filter over the speech band.
class ToneDetector {
public:
    explicit ToneDetector(int sampleRate);

    void addSamples(const int16_t *samples, int count);
    // 0 until a block held a clear tone; afterwards the frequency of the latest such block.
    int frequency() const { return frequency_; }
    int blocks() const { return blocks_; }

private:
    void analyse();

    int sampleRate_;
    QList<float> block_;
    int frequency_ = 0;
    int blocks_ = 0;
};
