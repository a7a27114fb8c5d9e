#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtGui/QKeySequence>

// Binds system-wide hot keys to slots: one trigger per key sequence, shared by every receiver.
class GlobalShortcutManager : public QObject {
    Q_OBJECT

public:
    static GlobalShortcutManager *instance();

    void connect(const QKeySequence &keys, QObject *receiver, const char *slot);

private slots:
    void hotKeyActivated(const QKeySequence &keys);

private:
    GlobalShortcutManager();

    class Trigger;
    QHash<QKeySequence, Trigger *> triggers_;
};
