#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QKeySequence>

#include <memory>

class KeyGrabber;

// Registers key sequences as system-wide hot keys and reports when one is pressed. Only the
// first combination of a sequence is grabbed. On X11 the keys are grabbed from the desktop;
// elsewhere they are kept but fire only through activate().
class GlobalHotKeys : public QObject {
    Q_OBJECT

public:
    explicit GlobalHotKeys(QObject *parent = nullptr);
    ~GlobalHotKeys() override;

    bool registerHotKey(const QKeySequence &keys);
    void unregisterHotKey(const QKeySequence &keys);
    QList<QKeySequence> registeredHotKeys() const;

    // True when the desktop has grabbed the sequence for us.
    bool isGrabbed(const QKeySequence &keys) const;

    // Reports a press of a registered hot key.
    void activate(const QKeySequence &keys);

    // Replaces the desktop grabber (tests point it at their own X server); registered keys move over.
    void setKeyGrabber(std::unique_ptr<KeyGrabber> grabber);

signals:
    void activated(const QKeySequence &keys);

private:
    void keysPressed(QKeyCombination keys);

    QList<QKeySequence> registered_;
    QList<QKeySequence> grabbed_;
    std::unique_ptr<KeyGrabber> grabber_;
};
