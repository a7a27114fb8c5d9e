/*
 * Holds the state behind Anim: the frames, the position among them, and the timer and counters of
 * playback, in one object that is both reference-counted and able to send signals.
 */
#pragma once

#include "anim.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSharedData>

class QTimer;

class Anim::Private : public QObject, public QSharedData {
    Q_OBJECT

public:
    explicit Private(const QByteArray &data);
    // Declared by hand because a QObject cannot be copied implicitly.
    Private(const Private &other);
    ~Private() override;

    void arm();
    bool hasFrames() const { return !frames.isEmpty(); }

    QTimer *timer = nullptr;
    bool paused = true;
    int lastInterval = -1;
    int loopCount = 0;
    int passes = 0;
    QList<FrameEntry> frames;
    int currentFrame = 0;
    // The data was over the bounds and gave no frames.
    bool refused = false;

signals:
    void areaChanged();

public slots:
    void refresh();

private:
    void init();
};
