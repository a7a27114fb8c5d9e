/*
 * Holds what an options page says about itself and the links a window gives it later: the host,
 * the parent window and the options tree. Identity is fixed in the constructor, while setData()
 * and setOptions() fill in the links. The options lookup falls back through enclosing pages, and
 * the hooks for applying and restoring do nothing unless a subclass overrides them.
 */
#include "optionstab.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class OptionsTab::Private {
public:
    QByteArray id;
    QByteArray parentId;
    QString name;
    QString desc;
    QString tabIconName;
    QString iconName;
    // Cleared by itself when the tree is destroyed, after which options() goes on to its
    // fallbacks.
    QPointer<KivOptions> options;
    // A plain pointer, since the host is not a QObject: it must outlive the page's use of it.
    OptionsDlgHost *host = nullptr;
    QPointer<QWidget> parentDialog;
    bool stretchable = false;
};

OptionsTab::OptionsTab(QObject *parent, const QByteArray &id, const QByteArray &parentId, const QString &name,
    const QString &desc, const QString &tabIconName, const QString &iconName)
    : QObject(parent)
    , d(new Private { id, parentId, name, desc, tabIconName, iconName, {}, nullptr, {}, false })
{
    setObjectName(name);
}

OptionsTab::~OptionsTab() = default;

QByteArray OptionsTab::id() const
{
    return d->id;
}

QByteArray OptionsTab::parentId() const
{
    return d->parentId;
}

QString OptionsTab::name() const
{
    return d->name;
}

QIcon OptionsTab::tabIcon() const
{
    if (d->tabIconName.isEmpty())
        return QIcon();
    const KivIcon *icon = IconsetFactory::iconPtr(d->tabIconName);
    return icon ? icon->icon() : QIcon();
}

QString OptionsTab::title() const
{
    return d->name;
}

QString OptionsTab::desc() const
{
    return d->desc;
}

const KivIcon *OptionsTab::icon() const
{
    return IconsetFactory::iconPtr(d->iconName.isEmpty() ? QStringLiteral("kiv/logo_32") : d->iconName);
}

bool OptionsTab::stretchable() const
{
    return d->stretchable;
}

void OptionsTab::setStretchable(bool stretchable)
{
    d->stretchable = stretchable;
}

KivOptions *OptionsTab::options() const
{
    if (d->options)
        return d->options;
    // A page nested two deep climbs both holders before the process-wide tree is used; the nearest
    // page with a tree of its own wins.
    if (auto *holder = qobject_cast<OptionsTab *>(parent()))
        return holder->options();
    return KivOptions::instance();
}

void OptionsTab::setOptions(KivOptions *options)
{
    d->options = options;
}

void OptionsTab::setData(OptionsDlgHost *host, QWidget *parentDialog)
{
    d->host = host;
    d->parentDialog = parentDialog;
}

OptionsDlgHost *OptionsTab::host() const
{
    return d->host;
}

QWidget *OptionsTab::parentDialog() const
{
    return d->parentDialog;
}

void OptionsTab::applyOptions() { }

void OptionsTab::restoreOptions() { }

void OptionsTab::tabAdded(OptionsTab *) { }
