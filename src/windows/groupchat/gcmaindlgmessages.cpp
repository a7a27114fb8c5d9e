#include "gcmaindlg.h"
#include "timelinepresenter.h"

#include "chatdlg.h"
#include "chatedit.h"
#include "chatview.h"
#include "chatviewentry.h"
#include "client.h"
#include "gcmaindlg_p.h"
#include "gcusermodel.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "languagemanager.h"
#include "mcmdmanager.h"
#include "mcmdsimplesite.h"
#include "roomlogsettings.h"
#include "textformat.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QLineEdit>

Q_LOGGING_CATEGORY(roomMessages, "kivora.groupchat.messages")

void GCMainDlg::appendRoomMessage(const XMPP::Message &message, const KivEvent::Ptr &event)
{
    Q_UNUSED(event)
    const XMPP::Message m = message.displayMessage();
    const QString nick = m.from().resource();
    d->room->setLastMessageHighlighted(false);

    for (int code : m.mucStatusCodes()) {
        if (code == 100 || code == 172)
            d->nonAnonymous = true;
        else if (code == 173 || code == 174)
            d->nonAnonymous = false;
        // The configuration changed: the name and description may have too.
        if (code == 104)
            requestDiscoInfo();
    }

    bool newTopic = false;
    QString topic;
    const QMap<QString, QString> subjects = m.subjectMap();
    if (!subjects.isEmpty() && m.isPureSubject()) {
        d->topics.clear();
        for (auto it = subjects.cbegin(); it != subjects.cend(); ++it)
            d->topics.insert(LanguageManager::fromString(it.key()), it.value());
        const QList<LanguageManager::LangId> best = LanguageManager::bestMatches(
            QSet<LanguageManager::LangId>(d->topics.keyBegin(), d->topics.keyEnd()), true);
        if (!best.isEmpty()) {
            newTopic = true;
            topic = d->topics.value(best.first());
        }
    }

    if (!newTopic) {
        const XMPP::Reactions reactions = m.reactions();
        if (!reactions.targetId.isEmpty()) {
            d->log->displayEntry(ChatViewEntry::reactions(nick, reactions, reactions.reactions));
            return;
        }
        const QString retracted = m.retraction();
        if (!retracted.isEmpty()) {
            // The room itself moderates; anyone else may take back only what they sent.
            const RoomTimeline &timeline = d->room->timeline();
            const QString shown = nick.isEmpty() ? timeline.shownByStanzaId(retracted)
                                                 : timeline.shownMessageOf(retracted, d->room->senderOf(nick));
            if (!shown.isEmpty())
                d->log->displayEntry(ChatViewEntry::retraction(shown));
            else
                qCWarning(roomMessages) << "dropped a retraction of" << retracted << "by" << m.from().full()
                                        << "who did not send it";
            return;
        }
        const QString body = m.body();
        if (body.isEmpty())
            return;
        const bool ownMessage = nick == d->ownNick();
        const bool highlighted = d->room->highlights(
            nick, body, d->logSettings->usesHighlighting() ? d->logSettings->highlightWords() : QStringList());
        if (!d->ownNick().isEmpty() && body.startsWith(d->ownNick()))
            d->lastReferrer = nick;
        d->room->setLastMessageHighlighted(highlighted);
        if (ownMessage) {
            if (!m.spooled())
                account()->playSound(KivAccount::SoundOutgoingChat);
        } else {
            // The room's history is read, not heard, even where it names the user.
            if (!m.spooled() && (highlighted || (d->logSettings->soundsEveryMessage() && !nick.isEmpty())))
                account()->playSound(KivAccount::SoundGroupChatMessage);
            d->room->receiveMessage(m, isActiveTab());
        }
        if (nick.isEmpty()) {
            ChatViewEntry entry = ChatViewEntry::fromPlainText(body, ChatViewEntry::System);
            entry.time = m.timeStamp();
            dispatchMessage(entry);
        } else {
            appendMessage(message, highlighted);
        }
        return;
    }

    if (topic == d->room->subject())
        return;
    d->room->setSubject(topic);
    QString userText;
    if (nick.isEmpty()) {
        const int at = int(m.body().indexOf(topic));
        userText = at < 1 ? tr("The topic has been set to") : m.body().left(at).remove(QStringLiteral(": "));
    } else {
        userText = nick + (topic.isEmpty() ? tr(" has unset the topic") : tr(" has set the topic to"));
    }
    ChatViewEntry entry = ChatViewEntry::subject(topic, userText);
    entry.time = m.timeStamp();
    dispatchMessage(entry);
}

void GCMainDlg::showSubject(const QString &topic)
{
    QString rich = TextFormat::linkify(TextFormat::plainToRich(topic));
    if (d->logSettings->usesEmoticons())
        rich = TextFormat::emoticonsToIcons(rich);
    QString shown = topic;
    shown.replace(QStringLiteral("\n\n"), QStringLiteral(" || "))
        .replace(QLatin1Char('\n'), QStringLiteral(" | "))
        .replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QRegularExpression(QStringLiteral("\\s{2,}")), QStringLiteral(" "));
    d->leTopic->setText(shown);
    d->leTopic->setCursorPosition(0);
    d->leTopic->setToolTip(QStringLiteral("<qt><p>%1</p></qt>").arg(rich));
}

void GCMainDlg::appendMessage(const XMPP::Message &message, bool alert)
{
    const XMPP::Message m = message.displayMessage();
    ChatViewEntry encryptionLine(ChatViewEntry::System);
    if (TimelinePresenter::noteEncryption(m, d->lastWasEncrypted, d->log, &encryptionLine))
        dispatchMessage(encryptionLine);
    ChatViewEntry entry(ChatViewEntry::Message);
    if (m.containsHTML() && d->logSettings->rendersHtml() && !m.html().text().isEmpty())
        entry.setHtml(m.html().toString(QStringLiteral("span")));
    else
        entry.setPlainText(m.body());
    d->presenter->placeSharedMedia(m, entry);
    alert = alert && d->logSettings->usesHighlighting();
    const QString nick = m.from().resource();
    RoomTimeline &timeline = d->room->timeline();
    const RoomTimeline::Sender sender = d->room->senderOf(nick);
    entry.messageId = timeline.record(m, sender);
    entry.userId = m.from().full();
    entry.nick = nick;
    if (alert)
        entry.flags |= ChatViewEntry::Alert;
    if (nick == d->ownNick())
        entry.flags |= ChatViewEntry::Local;
    if (m.spooled())
        entry.flags |= ChatViewEntry::Spooled;
    entry.time = m.timeStamp();
    entry.replaceId = m.replaceId();
    if (!entry.replaceId.isEmpty()) {
        // A correction replaces the sender's own message; one of someone else's id is new.
        const QString corrected = timeline.shownMessageOf(entry.replaceId, sender);
        if (!corrected.isEmpty())
            entry.replaceId = corrected;
        else if (timeline.isShown(entry.replaceId))
            entry.replaceId.clear();
    }

    dispatchMessage(entry);
    if (!isActiveTab() && !entry.flags.testFlag(ChatViewEntry::Local)) {
        d->room->addUnread(alert);
        invalidateTab();
    }
    emit messageAppended(m.body(), d->log->contentWidget());
}

void GCMainDlg::appendSystemMessage(const QString &text, bool alert)
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(text, ChatViewEntry::System);
    if (alert && d->logSettings->usesHighlighting())
        entry.flags |= ChatViewEntry::Alert;
    dispatchMessage(entry);
}

void GCMainDlg::dispatchMessage(const ChatViewEntry &entry)
{
    if (d->trackBarPending && !entry.flags.testFlag(ChatViewEntry::Local)
        && !entry.flags.testFlag(ChatViewEntry::Spooled) && entry.reactionsTarget.isEmpty()) {
        d->trackBarPending = false;
        d->log->moveTrackBar();
    }
    if (entry.type == ChatViewEntry::Message || entry.type == ChatViewEntry::Subject)
        d->room->noteMessageTime(entry.time);
    d->log->displayEntry(entry);
    if (entry.flags.testFlag(ChatViewEntry::Alert) && !isActiveTab() && d->logSettings->flashesWindows())
        doFlash(true);
}

bool GCMainDlg::showSystemLine(const QString &html)
{
    dispatchMessage(ChatViewEntry::fromHtml(html, ChatViewEntry::System));
    return true;
}

void GCMainDlg::mle_returnPressed()
{
    ChatEdit *edit = chatEdit();
    if (!edit)
        return;
    const QString text = edit->toPlainText();
    if (d->commandSite->isOpen()) {
        if (!d->commandManager->processCommand(text))
            appendSystemMessage(tr("Error: Cannot parse command: ") + text, false);
        return;
    }
    if (text.isEmpty())
        return;
    if (text == QLatin1String("/clear")) {
        doClear();
        edit->clear();
        for (const QString &line : deprecationNotice(QStringLiteral("/clear"), QStringLiteral("clear")))
            appendSystemMessage(line, false);
        return;
    }
    if (text.startsWith(QLatin1String("/nick "), Qt::CaseInsensitive)) {
        const QString nick = text.mid(6).trimmed();
        const XMPP::Jid target = jid().withResource(nick);
        if (!nick.isEmpty() && target.isValid()) {
            d->previousNick = d->ownNick();
            changeOwnNick(target.resource());
            account()->client()->groupChatChangeNick(d->roomHost(), d->roomName(), d->ownNick(), account()->status());
        }
        edit->clear();
        for (const QString &line : deprecationNotice(QStringLiteral("/nick"), QStringLiteral("nick")))
            appendSystemMessage(line, false);
        return;
    }
    if (d->joinState() != Joined)
        return;
    if (d->runTypedCommand(text))
        return;
    XMPP::Message m(XMPP::Jid(jid().bare()));
    m.setType(XMPP::Message::Groupchat);
    m.setBody(text);
    m.setId(account()->client()->newId());
    if (!edit->correctionId.isEmpty())
        m.setReplaceId(edit->correctionId);
    // Each further correction names the first message, as other clients expect.
    edit->lastMessageId = edit->correctionId.isEmpty() ? m.id() : edit->correctionId;
    edit->correctionId.clear();
    edit->updateCorrectionState();
    const XMPP::HTMLElement html = edit->toXhtmlBody();
    if (!html.text().isEmpty())
        m.setHTML(html);
    m.setTimeStamp(QDateTime::currentDateTime());
    edit->appendMessageHistory(text);
    emit aSend(m);
    edit->clear();
}

void GCMainDlg::outgoingReactions(const QString &messageId, const QSet<QString> &reactions)
{
    // Reactions name the message by the id the room gave it.
    XMPP::Message m = d->presenter->reactionMessage(d->room->timeline().senderIdOf(messageId), reactions);
    emit aSend(m);
}

void GCMainDlg::sendMessageRetraction(const QString &messageId)
{
    XMPP::Message m = d->presenter->retractionMessage(messageId);
    emit aSend(m);
}
