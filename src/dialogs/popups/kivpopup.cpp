/*
 * Builds passive popups, one KivPopup object for each notification. Both popup() and
 * popupForEvent() fill the private part with a title, content and an identity string, and its
 * show() then either renews a window with the same identity or opens a new one. Shown popups share
 * one static list, oldest first, which serves the repeat check, the cap and the link to the
 * previous window. The end of its window deletes a shown popup, while one that is dropped
 * schedules its own deletion and never gets a window.
 */
#include "kivpopup.h"

#include "accountenvironment.h"
#include "alerticon.h"
#include "avatarfactory.h"
#include "coloropt.h"
#include "eventqueue.h"
#include "fancypopup.h"
#include "iconlabel.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "popupsettings.h"
#include "textformat.h"
#include "userlistitem.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

// Holds plain pointers without owning them: show() appends a popup once its window exists, and the
// popup's destructor takes it out again.
QList<KivPopup *> &shownList()
{
    static QList<KivPopup *> list;
    return list;
}

// The title is kept untranslated and goes through tr() when the popup is built. Null title and
// icon mean the type has no look of its own.
struct TypeLook {
    const char *title;
    const char *icon;
    bool alert;
};

TypeLook typeLook(KivPopup::PopupType type)
{
    switch (type) {
    case KivPopup::PopupType::PopupOnline:
        return { QT_TRANSLATE_NOOP("KivPopup", "Contact online"), "status/online", false };
    case KivPopup::PopupType::PopupOffline:
        return { QT_TRANSLATE_NOOP("KivPopup", "Contact offline"), "status/offline", false };
    case KivPopup::PopupType::PopupStatusChange:
        return { QT_TRANSLATE_NOOP("KivPopup", "Status change"), "status/online", false };
    case KivPopup::PopupType::PopupMessage:
        return { QT_TRANSLATE_NOOP("KivPopup", "Incoming message"), "kiv/message", true };
    case KivPopup::PopupType::PopupComposing:
        return { QT_TRANSLATE_NOOP("KivPopup", "Typing notify"), "kiv/typing", false };
    case KivPopup::PopupType::PopupChat:
        return { QT_TRANSLATE_NOOP("KivPopup", "Incoming chat message"), "kiv/chat", true };
    case KivPopup::PopupType::PopupHeadline:
        return { QT_TRANSLATE_NOOP("KivPopup", "Headline"), "kiv/headline", true };
    case KivPopup::PopupType::PopupFile:
        return { QT_TRANSLATE_NOOP("KivPopup", "Incoming file"), "kiv/file", true };
    case KivPopup::PopupType::PopupCall:
        return { QT_TRANSLATE_NOOP("KivPopup", "Incoming call"), "kiv/call", true };
    case KivPopup::PopupType::PopupGroupChat:
        return { QT_TRANSLATE_NOOP("KivPopup", "Groupchat highlight"), "kiv/headline", true };
    default:
        return { nullptr, nullptr, false };
    }
}

// Subject line and body of a message as rich text; the subject is a remote text too.
// Both are cut as plain text, before any markup, so no tag or entity is cut in half.
QString messageText(const XMPP::Message &message, int limit)
{
    // The limit applies to subject and body separately, so with a limit of 100 up to 200
    // characters of text can appear, besides the label and the dots.
    QString text;
    if (!message.subject().isEmpty()) {
        text = QStringLiteral("<font color=\"red\"><b>") + KivPopup::tr("Subject:") + QLatin1Char(' ')
            + TextFormat::escapeHtml(KivPopup::cutText(message.subject(), limit)) + QStringLiteral("</b></font><br>");
    }
    return text + TextFormat::plainToRich(KivPopup::cutText(message.body(), limit));
}

} // namespace

class KivPopup::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(KivPopup *owner)
        : owner(owner)
    {
    }

    // What the manager handed over; a popup made without one reads the program's options.
    const PopupSettings &settings()
    {
        if (owner->settings)
            return *owner->settings;
        if (!ownSettings)
            ownSettings = std::make_unique<PopupSettings>(KivOptions::instance());
        return *ownSettings;
    }

    ~Private() override
    {
        // The content is still set here only if no window took it over; show() clears the pointer
        // on handing it on. The title icon is freed after the window that was given it, since
        // ~KivPopup() deletes the window first.
        delete content;
        delete titleIcon;
    }

    // Starts the identity string with the icon's name and the title; the callers append their
    // content to it afterwards. doAlertIcon must be set before this call, because it decides which
    // kind of title icon is made.
    void setUp(const KivIcon *icon, const QString &text, KivAccount *acc)
    {
        account = acc;
        display = true;
        title = text;
        if (doAlertIcon)
            titleIcon = new AlertIcon(icon);
        else if (icon)
            titleIcon = icon->copy();
        if (icon)
            id += icon->name();
        id += text;
    }

    // A row of avatar, icon and text, as the popup shows its content.
    QHBoxLayout *contentRow(const QPixmap &avatar, const KivIcon *icon, const QString &text)
    {
        // The text goes into a rich text label as it is, so callers must have escaped whatever is
        // remote. A null avatar or icon leaves out its label and the gap after it.
        auto *row = new QHBoxLayout;
        if (!avatar.isNull()) {
            const int size = settings().avatarSize();
            auto *label = new QLabel;
            // The size is a bounding box that keeps the proportions: with a size of 40, an avatar
            // of 80 by 40 becomes 40 by 20.
            label->setPixmap(avatar.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
            row->addWidget(label);
            row->addSpacing(5);
        }
        if (icon) {
            auto *label = new IconLabel;
            label->setKivIcon(icon);
            label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
            row->addWidget(label);
            row->addSpacing(5);
        }
        auto *label = new QLabel;
        label->setFont(settings().font());
        label->setWordWrap(false);
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<qt>") + text + QStringLiteral("</qt>"));
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        row->addWidget(label);
        return row;
    }

    void setContent(QLayout *layout)
    {
        // The widget has no parent yet, so the private part owns it until show() puts it into a
        // window.
        content = new QWidget;
        layout->setContentsMargins(0, 0, 0, 0);
        content->setLayout(layout);
    }

    void show()
    {
        // Repeats are looked for before the cap, so a repeat never closes an older popup.
        if (!id.isEmpty()) {
            // This popup is not in the list yet, so it cannot match itself. On a match the window
            // already there gets this popup's timeout and a fresh timer, and keeps its own event.
            // The timeout is set through the class, so it has to be set before the timer restarts.
            for (KivPopup *other : std::as_const(shownList())) {
                if (other->d->id == id && other->d->popup) {
                    FancyPopup::setHideTimeout(owner->timeout);
                    other->d->popup->restartHideTimer();
                    display = false;
                    break;
                }
            }
        }
        if (!display) {
            owner->deleteLater();
            return;
        }
        // Deleting a popup removes it from the list in its destructor, which is what makes this
        // loop advance. The oldest go first.
        while (shownList().size() >= maxShown)
            delete shownList().first();

        // Looked up only after the cap was applied, so it cannot be a window that was just
        // deleted. It is null when nothing else is shown.
        FancyPopup *previous = shownList().isEmpty() ? nullptr : shownList().last()->d->popup.data();
        FancyPopup::setHideTimeout(owner->timeout);
        FancyPopup::setBorderColor(ColorOpt::instance()->color(
            QStringLiteral("options.ui.look.colors.passive-popup.border"), QColor(QStringLiteral("#5297f9"))));
        popup = new FancyPopup(title, titleIcon, previous, !doAlertIcon);
        connect(popup, &FancyPopup::clicked, this, &Private::popupClicked);
        connect(popup, &QObject::destroyed, this, &Private::popupDestroyed);
        auto *holder = new QHBoxLayout;
        holder->addWidget(content);
        // The window's layout owns the widget's placement from here and the window deletes it; a
        // pointer left set would make the destructor delete it a second time.
        content = nullptr;
        popup->addLayout(holder);
        shownList().append(owner);
        popup->show();
    }

public slots:
    void popupDestroyed()
    {
        popup = nullptr;
        // Deferred, because this slot runs inside the private part that the owner's destructor
        // deletes.
        owner->deleteLater();
    }

    void popupClicked(int button)
    {
        // The event's own account, which may differ from the popup's for a plug-in's popup.
        KivAccount *eventAccount = event ? event->account() : nullptr;
        AccountEnvironment *program = eventAccount ? eventAccount->environment() : nullptr;
        // Left opens the event, or runs the contact's default action when the popup has none.
        // Right discards the event, through the program if the account has one, else straight from
        // the queue. Any button then closes the window, also where there was nothing to act on.
        if (button == Qt::LeftButton) {
            if (program)
                program->openEvent(event, KivAccount::ActivateByUser);
            else if (account && !event)
                account->actionDefault(jid);
        } else if (button == Qt::RightButton && eventAccount) {
            if (program)
                program->removeEvent(event);
            else if (eventAccount->eventQueue())
                eventAccount->eventQueue()->dequeue(event);
        }
        // The calls above may already have closed the window, in which case the guarded pointer is
        // null.
        if (popup)
            popup->deleteLater();
    }

public:
    KivAccount *account = nullptr;
    QPointer<FancyPopup> popup;
    KivPopup *owner;
    // What makes two popups repeats of each other: icon names, title and content strung together.
    // An empty one is not compared.
    QString id;
    QString title;
    PopupType popupType = PopupType::PopupNone;
    XMPP::Jid jid;
    // Kept so that a later status change can be compared with what an online popup already said.
    XMPP::Status status;
    KivEvent::Ptr event;
    KivIcon *titleIcon = nullptr;
    QWidget *content = nullptr;
    bool display = true;
    bool doAlertIcon = false;
    std::unique_ptr<PopupSettings> ownSettings;
};

KivPopup::KivPopup(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
}

KivPopup::~KivPopup()
{
    // Taken out first, so nobody finds a popup in the list that is being torn down.
    shownList().removeAll(this);
    if (d->popup) {
        // The window's destruction must not come back to a half-destroyed popup.
        disconnect(d->popup, nullptr, d, nullptr);
        delete d->popup.data();
    }
    delete d;
}

// Null before the popup is shown, for one dropped as a repeat, and once the window is gone.
FancyPopup *KivPopup::window() const
{
    return d->popup;
}

QList<KivPopup *> KivPopup::shownPopups()
{
    // The caller gets a list of its own, which does not change when popups close, so its pointers
    // can go stale.
    return shownList();
}

void KivPopup::forgetShownPopups()
{
    // Only empties the list. The popups live on and delete themselves as usual, but no longer
    // count for repeats or the cap.
    shownList().clear();
}

QString KivPopup::cutText(const QString &text, int limit)
{
    // A limit of zero or less means no cut. The dots come on top of the limit: "abcdefg" with
    // limit 5 gives "abcde...", eight characters, while a text of exactly five stays whole.
    if (limit > 0 && limit < text.size())
        return text.left(limit) + QStringLiteral("...");
    return text;
}

QString KivPopup::contactText(const QString &name, const QString &jidText, int maxJidLength)
{
    const QString jid = TextFormat::escapeHtml(jidText);
    if (name.isEmpty())
        return QStringLiteral("<nobr>&lt;") + jid + QStringLiteral("&gt;</nobr>");
    // A maximum of 0 hides the JID, but only beside a name. A contact without a name is handled
    // above and shows its JID in full, since cutText() takes 0 as no limit.
    if (maxJidLength != 0)
        return QStringLiteral("<nobr>") + TextFormat::escapeHtml(name) + QStringLiteral(" &lt;") + jid
            + QStringLiteral("&gt;</nobr>");
    return QStringLiteral("<nobr>") + TextFormat::escapeHtml(name) + QStringLiteral("</nobr>");
}

void KivPopup::popup(KivAccount *account, PopupType type, const XMPP::Jid &jid, const KivIcon *titleIcon,
    const QString &titleText, const QPixmap &avatar, const KivIcon *icon, const QString &text)
{
    d->popupType = type;
    d->setUp(titleIcon, titleText, account);
    d->jid = jid;
    // A plug-in's text may be markup: when too long, its plain text is cut and shown.
    QString shown = text;
    // The length is measured without markup: bold "Hello there" counts 11 characters, so a limit
    // of 10 shows "Hello ther..." with the bold lost. A text within the limit keeps its markup.
    const int limit = d->settings().maximumTextLength();
    const QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    if (limit > 0 && plain.size() > limit)
        shown = TextFormat::plainToRich(cutText(plain, limit));
    d->setContent(d->contentRow(avatar, icon, shown));
    if (icon)
        d->id += icon->name();
    // The uncut text goes into the identity, so two long texts that differ only after the cut are
    // not taken for repeats.
    d->id += text;
    d->show();
}

void KivPopup::popupForEvent(KivAccount *account, PopupType type, const XMPP::Jid &jid, const XMPP::Resource &resource,
    const UserListItem *item, const KivEvent::Ptr &event)
{
    const TypeLook look = typeLook(type);
    d->popupType = type;
    // Must come before setUp(), which chooses the title icon by it.
    d->doAlertIcon = look.alert;
    const QString title = look.title ? appCaption(tr(look.title)) : QString();
    d->setUp(look.icon ? IconsetFactory::iconPtr(QLatin1String(look.icon)) : nullptr, title, account);

    d->jid = jid;
    d->status = resource.status();
    // A typing popup keeps no event, so a left click on it runs the contact's default action.
    if (type != PopupType::PopupComposing)
        d->event = event;

    const KivIcon *statusIcon = KivIconset::instance()->statusIconFor(jid, d->status);
    const QString statusIconName = statusIcon ? statusIcon->name() : QString();
    const PopupSettings &settings = d->settings();
    const int maxJid = settings.maximumJidLength();
    const QString jidText = cutText(jid.full(), maxJid);
    const int maxStatus = settings.maximumStatusLength();
    // Zero hides the status text altogether, whereas a negative maximum leaves it uncut.
    QString statusText = maxStatus == 0 ? QString() : cutText(d->status.status(), maxStatus);

    // The contact entry's name wins, then the nick that the event carries. A null event passes
    // through both casts as null, and the name then stays empty.
    QString name;
    if (item && !item->name().isEmpty())
        name = item->name();
    else if (auto *auth = qobject_cast<AuthEvent *>(event.data()))
        name = auth->nick();
    else if (auto *message = qobject_cast<MessageEvent *>(event.data()))
        name = message->nick();
    const QString contact = contactText(cutText(name, settings.maximumTextLength()), jidText, maxJid);

    // Escaping comes first: run after the emoticons and the markup, it would turn their tags into
    // visible text.
    statusText = TextFormat::plainToRich(statusText);
    if (settings.chat()->useEmoticons())
        statusText = TextFormat::emoticonsToIcons(statusText);
    if (settings.chat()->legacyFormatting())
        statusText = TextFormat::applyLegacyMarkup(statusText);
    if (!statusText.isEmpty())
        statusText.prepend(QStringLiteral("<br>"));
    QString header = QStringLiteral("<font size=\"+1\">") + contact + QStringLiteral("</font>") + statusText;

    // A status change right after the contact came online says nothing new.
    if (type == PopupType::PopupStatusChange) {
        // Only an online popup still on screen counts, with the same full JID, show value and
        // status text. If it said "lunch", a change to "lunch" is dropped, while a change to
        // "back" gets its own popup.
        for (KivPopup *other : std::as_const(shownList())) {
            if (other->d->popupType == PopupType::PopupOnline && other->d->jid.full() == jid.full()
                && other->d->status.show() == d->status.show() && other->d->status.status() == d->status.status()) {
                d->display = false;
                deleteLater();
                return;
            }
        }
    }

    QPixmap avatar;
    if (account && account->avatarFactory()) {
        // Occupants of a room share its bare JID, so a private entry needs the full one to find
        // the right avatar.
        avatar = item && item->isPrivate() ? account->avatarFactory()->getOccupantAvatar(jid.full())
                                           : account->avatarFactory()->getAvatar(jid.bare());
    }

    if (type == PopupType::PopupComposing) {
        const QString text
            = QStringLiteral("<font size=\"+1\">") + contact + tr(" is typing...") + QStringLiteral("</font>");
        d->setContent(d->contentRow(avatar, statusIcon, text));
        d->id += statusIconName + text;
    } else if (type == PopupType::PopupHeadline) {
        auto *box = new QVBoxLayout;
        box->addLayout(d->contentRow(avatar, statusIcon, header));
        box->addSpacing(5);
        QString text;
        // The text is escaped before links are added, so the link markup survives. A headline
        // without a message event shows an empty body.
        if (auto *message = qobject_cast<MessageEvent *>(event.data()))
            text = TextFormat::linkify(messageText(message->message(), settings.maximumTextLength()));
        auto *label = new QLabel;
        QFont font = label->font();
        // Two points below the application's font but not under 7: 10 gives 8, and 8 gives 7.
        font.setPointSize(qMax(7, QApplication::font().pointSize() - 2));
        label->setFont(font);
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        label->setText(text);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        box->addWidget(label);
        d->setContent(box);
        d->id += statusIconName + header + text;
    } else if (type == PopupType::PopupFile && settings.fileOffersOpenByThemselves()) {
        // Nothing was handed to a window yet, so dropping the object is enough.
        deleteLater();
        return;
    } else {
        auto *message = qobject_cast<MessageEvent *>(event.data());
        // With message texts switched off, a second message from a contact with an unchanged
        // status has the same identity as the first and only renews its window. With them on, the
        // cut text counts, so at a limit of 100 two messages alike in their first 100 characters
        // are repeats too.
        if (message && settings.showMessage()) {
            header += QStringLiteral("<br/><font size=\"+1\">")
                + messageText(message->message().displayMessage(), settings.maximumTextLength())
                + QStringLiteral("</font>");
        }
        d->setContent(d->contentRow(avatar, statusIcon, header));
        d->id += statusIconName + header;
    }
    d->show();
}

KivPopupPlugin::KivPopupPlugin(QObject *parent)
    : QObject(parent)
{
}

KivPopupPlugin::~KivPopupPlugin()
{
    // The list is static and outlasts this object, so it is emptied here rather than left with
    // pointers to popups.
    KivPopup::forgetShownPopups();
}

QString KivPopupPlugin::name() const
{
    return QStringLiteral("Classic");
}

bool KivPopupPlugin::isAvailable() const
{
    return true;
}

KivPopupInterface *KivPopupPlugin::createPopup(QObject *parent)
{
    // The popup deletes itself when its window closes or when it is dropped, so a caller that
    // keeps the pointer must watch for its destruction.
    return new KivPopup(parent);
}

#include "kivpopup.moc"
#include "moc_kivpopup.cpp"
