#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QKeySequence>

class MainWin;
class OptionsTree;
class QWidget;

// The hot key that makes the whole program vanish and, pressed again, come back: it hides
// every visible window and the tray icon and switches the notification options off,
// remembering what it changed.
class BossKey : public QObject {
    Q_OBJECT

public:
    // Mutes and restores the notification options of options; the parent is the main window.
    BossKey(OptionsTree *options, QObject *parent);
    // Ending while hidden puts the options back, so the profile never keeps them muted.
    ~BossKey() override;

    bool isActive() const;
    // The options switched off while hidden, in their fixed order.
    static QStringList mutedOptions();

    // Binds the "global.boss-key" hot key to shortCutActivated(); the controller calls it
    // again after option changes. Unchanged keys stay bound as they are, so a press that
    // changes options never deletes the trigger it came from.
    void bindShortcut();

public slots:
    void shortCutActivated();

private:
    void hideProgram();
    void restoreProgram();
    void restoreOptions();

    bool active_ = false;
    QList<QPointer<QWidget>> hiddenWindows_;
    QHash<QString, QVariant> savedOptions_;
    QPointer<OptionsTree> options_;
    MainWin *mainWin_;
    QList<QKeySequence> boundKeys_;
};
