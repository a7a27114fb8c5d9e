#include "bosskey.h"

#include "globalshortcutmanager.h"
#include "kivoptions.h"
#include "kivtrayicon.h"
#include "mainwin.h"
#include "shortcutmanager.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

BossKey::BossKey(OptionsTree *options, QObject *parent)
    : QObject(parent)
    , options_(options)
    , mainWin_(qobject_cast<MainWin *>(parent))
{
}

BossKey::~BossKey()
{
    for (const QKeySequence &keys : std::as_const(boundKeys_))
        GlobalShortcutManager::instance()->disconnect(keys, this, SLOT(shortCutActivated()));
    if (active_)
        restoreOptions();
}

bool BossKey::isActive() const
{
    return active_;
}

QStringList BossKey::mutedOptions()
{
    static const QStringList names = {
        QStringLiteral("options.ui.notifications.sounds.enable"),
        QStringLiteral("options.ui.notifications.passive-popups.enabled"),
        QStringLiteral("options.ui.message.auto-popup"),
        QStringLiteral("options.ui.message.auto-popup-headlines"),
        QStringLiteral("options.ui.chat.auto-popup"),
        QStringLiteral("options.ui.file-transfer.auto-popup"),
    };
    return names;
}

void BossKey::bindShortcut()
{
    const QString name = QStringLiteral("global.boss-key");
    const QList<QKeySequence> keys = ShortcutManager::instance()->shortcuts(name);
    if (keys == boundKeys_)
        return;
    for (const QKeySequence &old : std::as_const(boundKeys_))
        GlobalShortcutManager::instance()->disconnect(old, this, SLOT(shortCutActivated()));
    boundKeys_ = keys;
    ShortcutManager::connect(name, this, SLOT(shortCutActivated()));
}

void BossKey::shortCutActivated()
{
    if (active_)
        restoreProgram();
    else
        hideProgram();
}

void BossKey::hideProgram()
{
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevels) {
        QWidget *window = widget->window();
        if (window->isHidden())
            continue;
        hiddenWindows_.append(window);
        window->hide();
    }
    if (mainWin_ && mainWin_->trayIcon())
        mainWin_->trayIcon()->hide();
    for (const QString &name : mutedOptions()) {
        savedOptions_.insert(name, options_->getOption(name));
        options_->setOption(name, false);
    }
    active_ = true;
}

void BossKey::restoreProgram()
{
    for (const QPointer<QWidget> &window : std::as_const(hiddenWindows_)) {
        if (window)
            window->show();
    }
    hiddenWindows_.clear();
    if (mainWin_ && mainWin_->trayIcon())
        mainWin_->trayIcon()->show();
    restoreOptions();
    active_ = false;
}

void BossKey::restoreOptions()
{
    const QHash<QString, QVariant> saved = std::exchange(savedOptions_, {});
    if (!options_)
        return;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        options_->setOption(it.key(), it.value());
}
