/*
 * Provides toolbar and menu actions that need more than a plain QAction: one command offered per
 * account, a push button with a menu and an animated icon, a separator and a stretching spacer.
 * addTo decides what a target widget gets, since a toolbar may receive a widget of its own where a
 * menu receives the action. PopupAction owns the icon and lends it to its buttons, so the buttons
 * must let go of an icon before it is deleted.
 */
#include "maction.h"

#include "alerticon.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "notyetavailable.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QToolBar>

MAction::MAction(const KivIcon &icon, const QString &text, int id, KivContactList *contactList, QObject *parent)
    : IconActionGroup(parent, nullptr, false)
{
    setup(text, icon, id, contactList);
}

// Unique connections let setup run again for the same action without doubling its slots. The last
// call builds the account entries at once, because accountCountChanged reports only later changes.
void MAction::setup(const QString &text, const KivIcon &icon, int id, KivContactList *contactList)
{
    commandId_ = id;
    contactList_ = contactList;
    setText(text);
    setStatusTip(text);
    setKivIcon(&icon);
    if (contactList_)
        connect(contactList_, &KivContactList::accountCountChanged, this, &MAction::numAccountsChanged,
            Qt::UniqueConnection);
    connect(this, &QAction::triggered, this, &MAction::slotActivated, Qt::UniqueConnection);
    numAccountsChanged();
}

QList<KivAccount *> MAction::enabledAccounts() const
{
    return contactList_ ? contactList_->enabledAccounts() : QList<KivAccount *>();
}

// Rebuilds one child action per enabled account. The property id holds the account's place in the
// list, so with three accounts the entries carry 0, 1 and 2. All QAction children are deleted
// first, so no other QAction may be parented here.
void MAction::numAccountsChanged()
{
    const QList<KivAccount *> accounts = enabledAccounts();
    NotYetAvailable::setEnabled(this, !accounts.isEmpty());
    qDeleteAll(findChildren<QAction *>());
    for (int index = 0; index < accounts.size(); ++index) {
        // An "&" in the name is shown, not taken for a shortcut marker.
        QString name = accounts.at(index)->name();
        auto *entry = new QAction(name.replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        entry->setProperty("id", index);
        connect(entry, &QAction::triggered, this, &MAction::actionActivated);
    }
}

// Triggering the action itself, not one of its entries, means the first enabled account.
void MAction::slotActivated()
{
    const QList<KivAccount *> accounts = enabledAccounts();
    if (!accounts.isEmpty())
        emit activated(accounts.first(), commandId_);
}

void MAction::actionActivated()
{
    // Called directly, not through a signal, there is no sender and so no entry to read.
    if (!sender())
        return;
    const QVariant value = sender()->property("id");
    const QList<KivAccount *> accounts = enabledAccounts();
    if (!value.isValid())
        return;
    const int index = value.toInt();
    // The list may have changed since the entry was made.
    if (index >= 0 && index < accounts.size())
        emit activated(accounts.at(index), commandId_);
}

void MAction::setMenu(QMenu *menu)
{
    // One account needs no choice: the action acts on it directly.
    IconAction::setMenu(findChildren<QAction *>().size() > 1 ? menu : nullptr);
}

bool MAction::addTo(QWidget *widget)
{
    widget->addAction(this);
    return true;
}

IconAction *MAction::copy() const
{
    // The constructor connects the copy to the contact list and gives it account entries of its
    // own.
    auto *action = new MAction(KivIcon(), text(), commandId_, contactList_, nullptr);
    action->copyFrom(const_cast<MAction *>(this));
    return action;
}

void MAction::copyFrom(MAction *source)
{
    IconAction::copyFrom(source);
}

PopupActionButton::PopupActionButton(QWidget *parent, const char *name)
    : QPushButton(parent)
{
    setObjectName(QString::fromLatin1(name));
}

PopupActionButton::~PopupActionButton()
{
    // The button borrows its icon, so it stops it here but leaves deleting to the owner.
    if (icon_)
        icon_->stop();
}

void PopupActionButton::applyIcon(KivIcon *icon, bool showText)
{
    // The previous icon must still be alive at this call, because it is stopped and disconnected
    // before the new one is taken.
    if (icon_) {
        icon_->stop();
        disconnect(icon_, nullptr, this, nullptr);
    }
    icon_ = icon;
    if (showText != showText_) {
        showText_ = showText;
        refreshText();
    }
    if (!icon_)
        return;
    pixmapUpdated();
    connect(icon_, &KivIcon::pixmapChanged, this, &PopupActionButton::pixmapUpdated);
    icon_->activated(true);
}

void PopupActionButton::pixmapUpdated()
{
    if (!icon_) {
        setIcon(QIcon());
        setIconSize(QPixmap().size());
        return;
    }
    const int fontSize = fontInfo().pixelSize();
    // With a 12 pixel font the edge is int(18.5) = 18, and a pixmap higher than 24 is scaled down
    // to 18.
    const int edge = int(fontSize * 1.5 + 0.5);
    QPixmap pixmap = icon_->pixmap(QSize(edge, edge));
    if (pixmap.height() > fontSize * 2)
        pixmap = pixmap.scaledToHeight(edge, Qt::SmoothTransformation);
    setIcon(pixmap);
    setIconSize(pixmap.size());
}

// The centring style sheet is set only when there is none, and removed only when it is still this
// one, so a style sheet set from elsewhere stays.
void PopupActionButton::refreshText()
{
    const QString centred = QStringLiteral("text-align: center");
    if (showText_ && !label_.isEmpty() && styleSheet().isEmpty())
        setStyleSheet(centred);
    else if ((!showText_ || label_.isEmpty()) && styleSheet() == centred)
        setStyleSheet(QString());
    setText(showText_ ? label_ : QString());
    setToolTip(showText_ ? label_ : QString());
}

QSize PopupActionButton::sizeHint() const
{
    // An expanding button takes what the toolbar leaves; its label is cut to fit.
    if (sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
        return QSize(16, 16);
    return QPushButton::sizeHint();
}

QSize PopupActionButton::minimumSizeHint() const
{
    return QSize(16, 16);
}

// Cuts the label from the right until it is narrower than the space, and shows nothing if not even
// one character fits. label_ keeps the full text, so a wider button shows more of it again.
void PopupActionButton::paintEvent(QPaintEvent *event)
{
    if (showText_) {
        QStyleOptionButton option;
        initStyleOption(&option);
        QRect space = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        if (menu())
            space.setWidth(space.width() - style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this));
        const QFontMetrics metrics(font());
        QString shown = label_;
        if (metrics.horizontalAdvance(label_) > space.width()) {
            shown.clear();
            for (int length = label_.length(); length > 0; --length) {
                if (metrics.horizontalAdvance(label_.left(length)) < space.width()) {
                    shown = label_.left(length);
                    break;
                }
            }
        }
        // Text that is already shown is not set again, so a paint does not keep causing the next
        // one.
        if (shown != text()) {
            setUpdatesEnabled(false);
            setText(shown);
            setUpdatesEnabled(true);
        }
    }
    QPushButton::paintEvent(event);
}

class PopupAction::Private : public QObject {
public:
    explicit Private(PopupAction *owner)
        : QObject(owner)
    {
    }

    ~Private() override
    {
        // Buttons whose toolbar is still there go with the action.
        const auto made = buttons;
        buttons.clear();
        qDeleteAll(made);
        // The icon goes after the buttons, whose destructors still call stop on it.
        delete icon;
    }

    QSizePolicy sizePolicy;
    QList<PopupActionButton *> buttons;
    KivIcon *icon = nullptr;
    bool showText = true;
};

PopupAction::PopupAction(const QString &label, QMenu *menu, QObject *parent, const char *name)
    : IconAction(label, label, QKeySequence(), parent, QString::fromLatin1(name))
    , d(new Private(this))
{
    setMenu(menu);
}

PopupAction::~PopupAction()
{
    // Its buttons must not call back into a half-destroyed action.
    for (PopupActionButton *button : std::as_const(d->buttons))
        disconnect(button, nullptr, this, nullptr);
    delete d;
}

void PopupAction::applyIcon(const KivIcon *icon, bool showText, bool alerting)
{
    // The old icon lives until every button has changed to the new one, since each button stops
    // the old icon in its own applyIcon.
    KivIcon *old = d->icon;
    d->icon = nullptr;
    d->showText = showText;
    if (icon) {
        d->icon = alerting ? new AlertIcon(icon) : new KivIcon(*icon);
        IconAction::setIcon(icon->icon());
    } else {
        IconAction::setIcon(QIcon());
    }
    for (PopupActionButton *button : std::as_const(d->buttons))
        button->applyIcon(d->icon, d->showText);
    delete old;
}

void PopupAction::applyAlertIcon(const KivIcon *icon)
{
    applyIcon(icon, d->showText, true);
}

// Only the buttons change; the action keeps its own text, which addTo gives to buttons made later.
void PopupAction::setButtonText(const QString &text)
{
    for (PopupActionButton *button : std::as_const(d->buttons)) {
        if (button->label() != text) {
            button->setLabel(text);
            button->refreshText();
        }
    }
}

void PopupAction::setButtonSizePolicy(const QSizePolicy &policy)
{
    // Only buttons made after this call get the policy, so it is set before addTo.
    d->sizePolicy = policy;
}

QList<PopupActionButton *> PopupAction::buttons() const
{
    return d->buttons;
}

const KivIcon *PopupAction::shownIcon() const
{
    return d->icon;
}

void PopupAction::setEnabled(bool enabled)
{
    IconAction::setEnabled(enabled);
    for (PopupActionButton *button : std::as_const(d->buttons))
        button->setEnabled(enabled);
}

bool PopupAction::addTo(QWidget *widget)
{
    // Only a toolbar gets a button; other widgets get the plain action.
    auto *toolbar = qobject_cast<QToolBar *>(widget);
    if (!toolbar) {
        widget->addAction(this);
        return true;
    }
    auto *button = new PopupActionButton(toolbar);
    button->setObjectName(objectName() + QStringLiteral("_action_button"));
    d->buttons.append(button);
    button->setMenu(menu<QMenu *>());
    if (button->label() != text()) {
        button->setLabel(text());
        button->refreshText();
    }
    button->applyIcon(d->icon, d->showText);
    button->setSizePolicy(d->sizePolicy);
    button->setEnabled(isEnabled());
    toolbar->addWidget(button);
    // The pointer as it was: while it is destroyed the button is no longer one.
    connect(button, &QObject::destroyed, this, [this, button] { d->buttons.removeAll(button); });
    return true;
}

IconAction *PopupAction::copy() const
{
    auto *action = new PopupAction(text(), menu<QMenu *>(), nullptr, objectName().toLatin1().constData());
    action->copyFrom(const_cast<PopupAction *>(this));
    return action;
}

void PopupAction::copyFrom(PopupAction *source)
{
    IconAction::copyFrom(source);
    d->sizePolicy = source->d->sizePolicy;
    // A source that is alerting still gives the copy a plain icon, because alerting is passed as
    // false.
    applyIcon(source->d->icon, true, false);
    d->showText = source->d->showText;
}

SeparatorAction::SeparatorAction(QObject *parent, const char *name)
    : IconAction(parent, QString::fromLatin1(name))
{
    setSeparator(true);
}

IconAction *SeparatorAction::copy() const
{
    return new SeparatorAction;
}

SpacerAction::SpacerAction(QObject *parent, const char *name)
    : IconAction(parent, QString())
{
    setObjectName(QString::fromLatin1(name));
    setText(tr("<Spacer>"));
    setToolTip(tr("Spacer provides spacing to separate actions"));
}

bool SpacerAction::addTo(QWidget *widget)
{
    auto *toolbar = qobject_cast<QToolBar *>(widget);
    // Outside a toolbar there is nothing to stretch, and false tells the caller that nothing was
    // added.
    if (!toolbar)
        return false;
    auto *stretch = new StretchWidget(toolbar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(stretch);
    return true;
}

IconAction *SpacerAction::copy() const
{
    return new SpacerAction;
}
