/*
 * On each timeout of a ten-second timer, compares currentTune() with the last tune seen and emits
 * playing or stopped only on a change.
 */
#include "tunecontroller.h"

PollingTuneController::PollingTuneController(QObject *parent)
    : TuneController(parent)
{
    timer_.setInterval(10000);
    connect(&timer_, &QTimer::timeout, this, &PollingTuneController::check);
}

void PollingTuneController::check()
{
    const Tune tune = currentTune();
    if (tune == lastTune_)
        return;
    lastTune_ = tune;
    if (tune.isNull())
        emit stopped();
    else
        emit playing(tune);
}
