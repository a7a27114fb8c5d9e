#include "iconaction.h"

#include "iconsetfactory.h"
#include "iconwidget.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "notyetavailable.h"

#include <QtCore/QChildEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

class IconAction::Private : public QObject {
public:
    explicit Private(IconAction *owner)
        : action(owner)
    {
    }
    ~Private() override { delete icon; }

    IconAction *action;
    QList<QToolButton *> buttons;
    KivIcon *icon = nullptr;
};

IconAction::IconAction(const QString &statusTip, const QString &iconName, const QString &text,
    const QList<QKeySequence> &shortcuts, QObject *parent, const QString &objectName, bool checkable)
    : QAction(text, parent)
    , d(new Private(this))
{
    init(statusTip, objectName, QKeySequence(), checkable);
    setShortcuts(shortcuts);
    setKivIcon(iconName);
}

IconAction::IconAction(const QString &statusTip, const QString &iconName, const QString &text,
    const QKeySequence &shortcut, QObject *parent, const QString &objectName, bool checkable)
    : QAction(text, parent)
    , d(new Private(this))
{
    init(statusTip, objectName, shortcut, checkable);
    setKivIcon(iconName);
}

IconAction::IconAction(const QString &statusTip, const QString &text, const QList<QKeySequence> &shortcuts,
    QObject *parent, const QString &objectName, bool checkable)
    : QAction(text, parent)
    , d(new Private(this))
{
    init(statusTip, objectName, QKeySequence(), checkable);
    setShortcuts(shortcuts);
}

IconAction::IconAction(const QString &statusTip, const QString &text, const QKeySequence &shortcut, QObject *parent,
    const QString &objectName, bool checkable)
    : QAction(text, parent)
    , d(new Private(this))
{
    init(statusTip, objectName, shortcut, checkable);
}

IconAction::IconAction(const QString &text, QObject *parent, const QString &iconName)
    : QAction(text, parent)
    , d(new Private(this))
{
    init(QString(), QString(), QKeySequence(), false);
    setKivIcon(iconName);
}

IconAction::IconAction(QObject *parent, const QString &objectName)
    : QAction(parent)
    , d(new Private(this))
{
    if (auto *widget = qobject_cast<QWidget *>(parent))
        widget->addAction(this);
    setObjectName(objectName);
}

void IconAction::init(const QString &statusTip, const QString &objectName, const QKeySequence &shortcut, bool checkable)
{
    if (auto *widget = qobject_cast<QWidget *>(parent()))
        widget->addAction(this);
    setObjectName(objectName);
    setStatusTip(statusTip);
    setShortcut(shortcut);
    setCheckable(checkable);
}

IconAction::~IconAction()
{
    const QList<QToolButton *> buttons = d->buttons;
    d->buttons.clear();
    qDeleteAll(buttons);
    delete d;
}

bool IconAction::addTo(QWidget *widget)
{
    widget->addAction(this);
    return true;
}

IconAction *IconAction::copy() const
{
    auto *action = new IconAction(
        statusTip(), d->icon ? d->icon->name() : QString(), text(), shortcut(), nullptr, objectName(), isCheckable());
    action->copyFrom(const_cast<IconAction *>(this));
    return action;
}

void IconAction::copyFrom(IconAction *source)
{
    setText(source->text());
    setKivIcon(source->d->icon ? source->d->icon->name() : QString());
    setStatusTip(source->statusTip());
    setShortcut(source->shortcut());
    setObjectName(source->objectName());
    setCheckable(source->isCheckable());
    setToolTip(source->toolTip());
    if (NotYetAvailable::isMarked(source))
        NotYetAvailable::mark(this);
}

void IconAction::setMenu(QMenu *menu)
{
    QAction::setMenu(menu);
    for (QToolButton *button : std::as_const(d->buttons)) {
        button->setMenu(nullptr);
        if (auto *own = QAction::menu<QMenu *>())
            button->setMenu(own);
    }
}

void IconAction::prepareToolButton(QToolButton *) { }

void IconAction::addToolButton(QToolButton *button)
{
    if (!button || d->buttons.contains(button))
        return;
    d->buttons.append(button);
    // The pointer as it was: while it is destroyed the button is no longer one.
    connect(button, &QObject::destroyed, this, [this, button] { d->buttons.removeAll(button); });
    // A checkable button has toggled itself already; triggering would toggle the action back.
    connect(button, &QAbstractButton::clicked, this, [this](bool checked) {
        if (isCheckable())
            emit triggered(checked);
        else
            trigger();
    });
    if (isCheckable()) {
        button->setCheckable(true);
        connect(button, &QAbstractButton::toggled, this, &IconAction::toolButtonToggled);
    }
    button->setText(text());
    button->setEnabled(isEnabled());
    button->setChecked(isChecked());
    button->setVisible(isVisible());
    if (auto *iconButton = qobject_cast<IconToolButton *>(button))
        iconButton->setKivIcon(d->icon, true);
    else
        button->setIcon(icon());
    if (auto *own = QAction::menu<QMenu *>())
        button->setMenu(own);
    prepareToolButton(button);
}

QList<QToolButton *> IconAction::toolButtons() const
{
    return d->buttons;
}

void IconAction::setKivIcon(const KivIcon *icon)
{
    if (d->icon) {
        d->icon->disconnect(this);
        d->icon->stop();
        delete d->icon;
        d->icon = nullptr;
    }
    QIcon shown;
    if (icon) {
        d->icon = new KivIcon(*icon);
        QPointer<KivIcon> copy(d->icon);
        connect(
            d->icon, &KivIcon::iconModified, this, [this, copy]() { QAction::setIcon(copy ? copy->icon() : QIcon()); });
        shown = d->icon->icon();
    }
    QAction::setIcon(shown);
    for (QToolButton *button : std::as_const(d->buttons)) {
        if (auto *iconButton = qobject_cast<IconToolButton *>(button))
            iconButton->setKivIcon(d->icon, true);
        else
            button->setIcon(shown);
    }
}

void IconAction::setKivIcon(const QString &name)
{
    setKivIcon(name.isEmpty() ? nullptr : IconsetFactory::iconPtr(name));
}

const KivIcon *IconAction::kivIcon() const
{
    return d->icon;
}

void IconAction::setIcon(const QIcon &icon)
{
    QAction::setIcon(icon);
    for (QToolButton *button : std::as_const(d->buttons))
        button->setIcon(icon);
}

void IconAction::setVisible(bool visible)
{
    QAction::setVisible(visible);
    for (QToolButton *button : std::as_const(d->buttons))
        button->setVisible(visible);
}

void IconAction::setParent(QObject *parent)
{
    if (auto *widget = qobject_cast<QWidget *>(QObject::parent()))
        widget->removeAction(this);
    QObject::setParent(parent);
    if (auto *widget = qobject_cast<QWidget *>(parent))
        widget->addAction(this);
}

void IconAction::setEnabled(bool enabled)
{
    QAction::setEnabled(enabled);
    for (QToolButton *button : std::as_const(d->buttons))
        button->setEnabled(enabled);
}

void IconAction::setChecked(bool checked)
{
    QAction::setChecked(checked);
    for (QToolButton *button : std::as_const(d->buttons))
        button->setChecked(checked);
}

void IconAction::setText(const QString &text)
{
    QAction::setText(text);
    for (QToolButton *button : std::as_const(d->buttons))
        button->setText(text);
}

void IconAction::toolButtonToggled(bool checked)
{
    setChecked(checked);
}

class IconActionGroup::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(IconActionGroup *owner)
        : group(owner)
    {
    }

    IconActionGroup *group;
    QMenu *popup = nullptr;
    bool exclusive = false;
    bool usesDropDown = true;
    bool dirty = true;

public slots:
    void updatePopup()
    {
        if (!dirty)
            return;
        if (!usesDropDown)
            qWarning("IconActionGroup does not support !usesDropDown yet");
        popup->clear();
        const QList<QAction *> children = group->findChildren<QAction *>();
        for (QAction *child : children) {
            if (!group->kivIcon() && child->inherits("IconAction"))
                group->setIcon(child->icon());
            popup->addAction(child);
        }
        group->setMenu(popup);
        dirty = false;
    }
};

IconActionGroup::IconActionGroup(QObject *parent, const char *name, bool exclusive)
    : IconAction(parent, QString::fromLatin1(name))
    , d(new Private(this))
{
    d->popup = new QMenu;
    d->usesDropDown = true;
    d->dirty = true;
    d->updatePopup();
    d->exclusive = exclusive;
    const QString css = KivOptions::instance()->getOption(QStringLiteral("options.ui.contactlist.css")).toString();
    if (!css.isEmpty())
        d->popup->setStyleSheet(css);
}

IconActionGroup::~IconActionGroup()
{
    delete d->popup;
    delete d;
    d = nullptr;
}

QMenu *IconActionGroup::popup() const
{
    return d->popup;
}

void IconActionGroup::addSeparator()
{
    auto *separator = new QAction(this);
    separator->setObjectName(QStringLiteral("separator_action"));
    separator->setSeparator(true);
}

void IconActionGroup::setExclusive(bool exclusive)
{
    d->exclusive = exclusive;
}

void IconActionGroup::setUsesDropDown(bool usesDropDown)
{
    d->usesDropDown = usesDropDown;
}

bool IconActionGroup::addTo(QWidget *widget)
{
    if (!widget->inherits("Q3PopupMenu") && !widget->inherits("QMenu")) {
        widget->addAction(this);
        return true;
    }
    const QList<QAction *> children = findChildren<QAction *>();
    for (QAction *child : children)
        widget->addAction(child);
    return true;
}

IconAction *IconActionGroup::copy() const
{
    qWarning("IconActionGroup::copy() doesn't work!");
    return const_cast<IconActionGroup *>(this);
}

void IconActionGroup::prepareToolButton(QToolButton *button)
{
    button->setPopupMode(QToolButton::MenuButtonPopup);
}

void IconActionGroup::childEvent(QChildEvent *event)
{
    IconAction::childEvent(event);
    // Children also come and go while the group is built and torn down.
    if (!d)
        return;
    d->dirty = true;
    QTimer::singleShot(0, d, &Private::updatePopup);
}

#include "iconaction.moc"
