#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QKeySequence>

// Registers key sequences as system-wide hot keys and reports when one is pressed.
// This stand-in keeps the registrations but grabs nothing from the desktop, so its hot keys
// fire only through activate(); the desktop-integration code replaces it with real grabs.
class GlobalHotKeys : public QObject {
    Q_OBJECT

public:
    static GlobalHotKeys *instance();

    bool registerHotKey(const QKeySequence &keys);
    void unregisterHotKey(const QKeySequence &keys);
    QList<QKeySequence> registeredHotKeys() const;

    // Reports a press of a registered hot key.
    void activate(const QKeySequence &keys);

signals:
    void activated(const QKeySequence &keys);

private:
    GlobalHotKeys();

    QList<QKeySequence> registered_;
};
