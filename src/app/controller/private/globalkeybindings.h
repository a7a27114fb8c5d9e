#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

// The system-wide hot keys of the Shortcuts page besides the boss key: each name bound to
// the slot that does what the page says, bound again when its keys change and released
// when this goes.
class KivCon;
class MainWin;

class GlobalKeyBindings : public QObject {
    Q_OBJECT

public:
    // The controller is the parent; nothing is bound before bind().
    GlobalKeyBindings(KivCon *controller, MainWin *mainWin);
    // Releases every key it bound.
    ~GlobalKeyBindings() override;

    // Brings the bound keys in line with the options. Unchanged keys stay bound as they are,
    // so a press whose slot changes options never deletes the trigger it came from.
    void bind();

private:
    // The receiver's slot (a SLOT() signature) runs when a key of the shortcut name is pressed.
    void add(const QString &name, QObject *receiver, const char *slot);

    struct Binding {
        QString name;
        QPointer<QObject> receiver;
        const char *slot;
        QList<QKeySequence> keys;
    };
    void release(Binding &binding);

    QList<Binding> bindings_;
};
