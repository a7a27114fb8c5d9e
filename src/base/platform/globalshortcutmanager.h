#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QKeySequence>

class GlobalHotKeys;

// Binds system-wide hot keys to slots: one trigger per key sequence, shared by every receiver.
class GlobalShortcutManager : public QObject {
    Q_OBJECT

public:
    class KeyTrigger;

    static GlobalShortcutManager *instance();
    ~GlobalShortcutManager() override;

    void connect(const QKeySequence &keys, QObject *receiver, const char *slot);
    void disconnect(const QKeySequence &keys, QObject *receiver, const char *slot);
    // Deletes every trigger, releasing its hot key.
    void clear();
    // The desktop's hot keys the triggers are registered with.
    GlobalHotKeys *hotKeys() const { return hotKeys_; }

private:
    GlobalShortcutManager();

    GlobalHotKeys *hotKeys_;
    QMap<QKeySequence, KeyTrigger *> triggers_;
};

// Holds one hot-key registration while it lives and reports its presses.
class GlobalShortcutManager::KeyTrigger : public QObject {
    Q_OBJECT

public:
    KeyTrigger(const QKeySequence &keys, GlobalHotKeys *hotKeys);
    ~KeyTrigger() override;

    bool hasReceivers() const;

signals:
    void triggered();

private:
    void hotKeyActivated(const QKeySequence &keys);

    QKeySequence keys_;
    QPointer<GlobalHotKeys> hotKeys_;
};
