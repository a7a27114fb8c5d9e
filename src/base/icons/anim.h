#pragma once

#include "iconimage.h"

class QByteArray;
class QImage;
class QObject;
class QPixmap;
class QThread;

// The frames, delays and timer of an animated icon. Copies share one private part until
// one of them changes its play state, frames or connections.
class Anim {
public:
    struct FrameEntry {
        IconImage image;
        int delay = 0;
    };

    explicit Anim(const QByteArray &data);
    Anim(const Anim &other);
    Anim &operator=(const Anim &other);
    ~Anim();

    // True when the data was over the size or frame bounds; it then has no frames.
    bool isRefused() const;
    int frameCount() const;
    int currentFrameIndex() const;
    // An index outside the frames gives an empty frame.
    const FrameEntry &frameAt(int index) const;
    QImage currentImage() const;
    QPixmap currentPixmap() const;

    void connectFrameChanged(QObject *receiver, const char *member);
    void disconnectFrameChanged(QObject *receiver, const char *member);

    void resume();
    void hold();
    void rewind();
    void dropFirstFrame();

    // Animations and icons made on another thread move to this one, so their timers tick there.
    static void setMainThread(QThread *thread);
    static QThread *mainThread();

    class Private;

private:
    void detach();

    Private *d;
};
