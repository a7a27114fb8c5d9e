#pragma once

#include <QtCore/QObject>

#include <memory>

// Grabs key combinations for the whole desktop and reports their presses.
class KeyGrabber : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // False when the combination cannot be grabbed (unknown key, or another program has it).
    virtual bool grab(QKeyCombination keys) = 0;
    virtual void ungrab(QKeyCombination keys) = 0;

signals:
    void pressed(QKeyCombination keys);
};

// An X key: a key symbol and the modifier mask that must be held.
struct X11Key {
    quint32 keySym = 0;
    quint16 modifiers = 0;
};

// Grabs keys on the root window over its own xcb connection.
class X11KeyGrabber : public KeyGrabber {
    Q_OBJECT

public:
    // Connects to the given display (empty: $DISPLAY); check isValid() afterwards.
    explicit X11KeyGrabber(const QString &displayName = QString(), QObject *parent = nullptr);
    ~X11KeyGrabber() override;

    bool isValid() const;
    bool grab(QKeyCombination keys) override;
    void ungrab(QKeyCombination keys) override;

    // The X key for a combination; a key symbol of 0 when the key has no counterpart.
    static X11Key keyFor(QKeyCombination keys);

private:
    void readEvents();

    struct Private;
    std::unique_ptr<Private> d;
};
