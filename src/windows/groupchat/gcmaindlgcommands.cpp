// The room window's commands: the command prompt, nick completion, the self-ping, the
// answers to version and idle queries, and the send button's templates.
#include "gcmaindlg.h"
#include "timelinepresenter.h"

#include "chatdlg.h"
#include "chatedit.h"
#include "chatview.h"
#include "client.h"
#include "gcmaindlg_p.h"
#include "gcusermodel.h"
#include "jt_clientversion.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "lastactivitytask.h"
#include "mcmdmanager.h"
#include "mcmdsimplesite.h"
#include "mcmdsimplestate.h"
#include "mucmanager.h"
#include "mucreasonseditor.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

namespace {

// The words offered while the first word of the prompt is typed. A new command needs a word here
// and a branch in handleCommand; to work after a slash as well, it needs a place in typedWords and
// in the help text of runTypedCommand.
const QStringList commandWords { QStringLiteral("clear"), QStringLiteral("nick"), QStringLiteral("kick"),
    QStringLiteral("leave"), QStringLiteral("ban"), QStringLiteral("sping"), QStringLiteral("version"),
    QStringLiteral("invite"), QStringLiteral("idle"), QStringLiteral("quote"), QStringLiteral("topic") };

// Ignores case and keeps the order of the candidates: "KI" finds "kick". An empty partial lets
// every candidate through, so a prompt with nothing typed yet can list them all.
QStringList startingWith(const QStringList &candidates, const QString &partial)
{
    QStringList out;
    for (const QString &candidate : candidates) {
        if (candidate.startsWith(partial, Qt::CaseInsensitive))
            out.append(candidate);
    }
    return out;
}

} // namespace

GCMainDlg::Private::Private(GCMainDlg *dialog)
    : dlg(dialog)
{
}

// handleCommand and suggestCommands answer only to a state of this name, so doMiniCmd and
// runTypedCommand both give it to the states they build.
QString GCMainDlg::Private::commandStateName()
{
    return QStringLiteral("https://kivora.im/ids/mcmd#mucmain");
}

// Differs from commandStateName, so handleCommand turns down a line of this state and a nick such
// as "clear" is not run as a command.
QString GCMainDlg::Private::nickStateName()
{
    return QStringLiteral("https://kivora.im/ids/mcmd#mucnick");
}

// Works as a switch: with a prompt open, an empty line is processed in the user's place, and
// handleCommand names no next state for it. Otherwise a new command prompt opens.
void GCMainDlg::Private::doMiniCmd()
{
    // Completion offers nicks for the room and other words for the prompt, so a round begun in one
    // mode must not go on in the other.
    tabCompletion->resetState();
    if (commandManager->isActive()) {
        commandManager->processCommand(QString());
        return;
    }
    commandManager->open(new MCmdSimpleState(commandStateName(), tr("Command") + QStringLiteral(">")));
}

// Opens the nick prompt without the command prompt before it, filled with the present nick for
// editing. The answer comes to NickComplete, as it does for the word "nick" in handleCommand.
void GCMainDlg::Private::doNick()
{
    tabCompletion->resetState();
    auto *state = new MCmdSimpleState(nickStateName(), tr("new nick") + QStringLiteral("="), MCmdStateIface::RawFlag);
    connect(state, &MCmdSimpleState::unhandled, this, &Private::NickComplete);
    commandManager->open(state, { ownNick() });
}

// Returns true on every path: an empty or unusable nick counts as dealt with, and nothing is asked
// of the room. Words after the first are ignored.
bool GCMainDlg::Private::NickComplete(const QStringList &words)
{
    if (words.isEmpty())
        return true;
    const QString nick = words.first().trimmed();
    // A nick that makes no address would only be refused by the room.
    if (nick.isEmpty() || !dlg->jid().withResource(nick).isValid())
        return true;
    // Saved before changeOwnNick, since the new nick is taken on before the room has agreed. If
    // the room answers with error 409, handleOccupantPresence goes back to previousNick.
    previousNick = ownNick();
    dlg->changeOwnNick(nick);
    dlg->account()->client()->groupChatChangeNick(roomHost(), roomName(), nick, dlg->account()->status());
    return true;
}

// Runs one parsed line, from the prompt or from runTypedCommand. True means the line was dealt
// with; false means a foreign state, an unknown word or a missing argument. On true, nextState is
// the prompt to go on with, null for none, and preset is the text to fill it with.
bool GCMainDlg::Private::handleCommand(
    MCmdStateIface *state, const QStringList &command, MCmdStateIface *&nextState, QStringList &preset)
{
    if (state->name() != commandStateName())
        return false;
    const QString word = command.isEmpty() ? QString() : command.first().toLower();
    // Counts the command word too: "kick" gives 1 and "kick Ann" gives 2, so n >= 2 asks for at
    // least one argument. A bare "kick" matches no branch and ends in the last one, which returns
    // false.
    const qsizetype n = command.size();
    XMPP::Client *client = dlg->account()->client();
    nextState = nullptr;
    if (word.isEmpty()) {
        // The empty line closes the prompt.
    } else if (word == QLatin1String("clear")) {
        dlg->doClear();
    } else if (word == QLatin1String("nick") && n < 2) {
        // Without an argument the nick is asked for in a second prompt, handed back through
        // nextState with the present nick as preset.
        auto *nickState = new MCmdSimpleState(
            QStringLiteral("nick"), tr("new nick") + QStringLiteral("="), MCmdStateIface::RawFlag);
        connect(nickState, &MCmdSimpleState::unhandled, this, &Private::NickComplete);
        nextState = nickState;
        preset = QStringList { ownNick() };
    } else if (word == QLatin1String("nick")) {
        NickComplete({ command.at(1) });
    } else if (word == QLatin1String("sping")) {
        doSPing();
    } else if (word == QLatin1String("kick") && n >= 2) {
        const QString nick = command.at(1).trimmed();
        // Everything from the third word on is the reason: "kick Ann too loud" gives the nick
        // "Ann" and the reason "too loud". With no third word the reason is empty.
        dlg->kickOccupant(nick, command.mid(2).join(QLatin1Char(' ')));
    } else if (word == QLatin1String("ban") && n >= 2) {
        QString target = command.at(1).trimmed();
        // A ban goes by address, not by nick. If the word is the nick of an occupant whose real
        // JID is known, the bare form of that JID is used, so the ban does not hang on one
        // resource. Otherwise the word itself is read as a JID.
        if (const GCUserModel::EntryPtr entry = occupantModel->findEntry(target)) {
            const XMPP::Jid real = entry->status.mucItem().jid();
            if (!real.isEmpty())
                target = real.bare();
        }
        dlg->banOccupant(XMPP::Jid(target), command.mid(2).join(QLatin1Char(' ')).trimmed());
    } else if (word == QLatin1String("invite") && n >= 2) {
        dlg->account()->actionInvite(XMPP::Jid(command.at(1).trimmed()), dlg->jid().bare());
    } else if (word == QLatin1String("topic") && n >= 2) {
        dlg->setDefaultTopic(command.mid(1).join(QLatin1Char(' ')).trimmed());
    } else if (word == QLatin1String("version") && n >= 2) {
        if (client) {
            // The answer comes later, in version_finished, which finds the task through sender().
            // The question goes to the occupant's room address, the room's JID with the nick as
            // resource.
            auto *task = new XMPP::JT_ClientVersion(client->rootTask());
            connect(task, &XMPP::Task::finished, this, &Private::version_finished);
            task->get(dlg->jid().withResource(command.at(1).trimmed()));
            task->go(true);
        }
    } else if (word == QLatin1String("idle") && n >= 2) {
        if (client) {
            auto *task = new LastActivityTask(dlg->jid().withResource(command.at(1).trimmed()), client->rootTask());
            connect(task, &XMPP::Task::finished, this, &Private::lastactivity_finished);
            task->go(true);
        }
    } else if (word == QLatin1String("quote")) {
        // The words after the command, so that the line shows what the parser made of them.
        dlg->appendSystemMessage(command.mid(1).join(QLatin1Char('|')), false);
        // Hands back the same state, so the prompt stays open with the quoted words in it.
        nextState = state;
        preset = command.mid(1);
    } else if (word == QLatin1String("leave")) {
        // The flag is set before the close is queued. The zero timer lets this command and its
        // callers finish before the window closes, and with dlg as context the call is dropped if
        // the window is gone by then.
        forceLeave = true;
        QTimer::singleShot(0, dlg, &QWidget::close);
    } else {
        return false;
    }
    return true;
}

// True means the text is used up and must not be sent as a message, which also holds for an
// unknown or incomplete command. In those two cases the editor keeps its text; after a command
// that ran it is cleared.
bool GCMainDlg::Private::runTypedCommand(const QString &text)
{
    // The word must end at a blank or at the end of the text: "/kick Ann" gives "kick", while
    // "/usr/bin" does not match because a slash follows "usr".
    static const QRegularExpression commandLine(QStringLiteral("^/([A-Za-z]+)(?:\\s|$)"));
    const QRegularExpressionMatch match = commandLine.match(text);
    // A path or a smiley is no command.
    if (!match.hasMatch())
        return false;
    const QString word = match.captured(1).toLower();
    // An action goes out as typed; "/clear" and "/nick " are matched before, and their
    // other spellings stay plain text.
    if (word == QLatin1String("me") || word == QLatin1String("clear") || word == QLatin1String("nick"))
        return false;
    // Cut after the word itself, not after the whole match, then trimmed: "/kick  Ann too loud"
    // leaves "Ann too loud".
    const QString rest = text.mid(match.capturedEnd(1)).trimmed();
    ChatEdit *edit = dlg->chatEdit();
    if (word == QLatin1String("topic") && !rest.isEmpty()) {
        // Kept as typed: a subject may hold runs of blanks and lines.
        dlg->setDefaultTopic(rest);
        edit->clear();
        for (const QString &line : deprecationNotice(QStringLiteral("/topic"), QStringLiteral("topic")))
            dlg->appendSystemMessage(line, false);
        return true;
    }

    static const QStringList typedWords { QStringLiteral("kick"), QStringLiteral("ban"), QStringLiteral("invite"),
        QStringLiteral("topic"), QStringLiteral("version"), QStringLiteral("idle"), QStringLiteral("sping"),
        QStringLiteral("quote"), QStringLiteral("leave") };
    if (!typedWords.contains(word)) {
        // Never sent: the room would show the command to everyone.
        dlg->appendSystemMessage(tr("Unknown command /%1: nothing was sent. The room's commands are /topic, /nick, "
                                    "/kick, /ban, /invite, /version, /idle, /sping, /quote, /leave and /clear; "
                                    "/me sends an action.")
                                     .arg(word),
            false);
        return true;
    }
    // The target is one word; what follows a nick is the reason, as typed.
    static const QRegularExpression firstWord(
        QStringLiteral("^(\\S+)\\s*(.*)$"), QRegularExpression::DotMatchesEverythingOption);
    // Builds the list the prompt's parser would have made, command word first. "/kick Ann too
    // loud" becomes "kick", "Ann", "too loud", with the reason as one piece so that its inner
    // blanks survive.
    QStringList words { word };
    if (word == QLatin1String("quote")) {
        words += rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    } else if (const QRegularExpressionMatch parts = firstWord.match(rest); parts.hasMatch()) {
        // With nothing after the command the pattern does not match and the list keeps one word.
        // That is enough for "leave" and "sping", while "kick" then fails in handleCommand and is
        // reported below.
        words.append(parts.captured(1));
        const QString reason = parts.captured(2).trimmed();
        if (!reason.isEmpty() && (word == QLatin1String("kick") || word == QLatin1String("ban")))
            words.append(reason);
    }
    MCmdSimpleState typed(commandStateName(), QString());
    MCmdStateIface *next = nullptr;
    QStringList preset;
    if (!handleCommand(&typed, words, next, preset)) {
        // A command without its target: the text stays for the user to complete.
        dlg->appendSystemMessage(tr("Error: Cannot parse command: ") + text, false);
        return true;
    }
    edit->clear();
    return true;
}

// Completion for the command prompt: wordIndex 0 is the command, 1 its target and 2 the reason of
// a kick or ban. Where nothing is known to offer, the list is empty.
QStringList GCMainDlg::Private::suggestCommands(
    MCmdStateIface *state, const QString &partial, const QStringList &command, int wordIndex)
{
    if (state->name() != commandStateName())
        return {};
    QStringList candidates;
    // value() instead of at(), because the list may still be empty while the first word is typed.
    const QString first = command.value(0);
    if (wordIndex == 0) {
        candidates = commandWords;
    } else if (wordIndex == 1) {
        if (first == QLatin1String("version") || first == QLatin1String("idle") || first == QLatin1String("kick")
            || first == QLatin1String("ban"))
            candidates = occupantModel->nicks();
        else if (first == QLatin1String("topic"))
            candidates = QStringList { topics.value(LanguageManager::LangId()) };
    } else if (wordIndex == 2 && (first == QLatin1String("kick") || first == QLatin1String("ban"))) {
        // The reasons come from the user's options, read afresh each time, so a change there shows
        // at the next completion.
        candidates = KivOptions::instance()->getOption(QStringLiteral("options.muc.reasons")).toStringList();
    }
    return startingWith(candidates, partial);
}

// Must be reached through the task's signal: sender() gives the task, and without one nothing is
// shown.
void GCMainDlg::Private::version_finished()
{
    auto *task = qobject_cast<XMPP::JT_ClientVersion *>(sender());
    if (!task)
        return;
    // The question was put to the room's JID with the nick as resource, so the resource is the
    // name to show. All four values go into one arg() call, so a "%1" inside a client's answer is
    // not taken for a placeholder.
    const QString nick = task->jid().resource();
    if (task->success())
        dlg->appendSystemMessage(QStringLiteral("Version response from %1: N: %2 V: %3 OS: %4")
                                     .arg(nick, task->name(), task->version(), task->os()),
            false);
    else
        dlg->appendSystemMessage(QStringLiteral("No version information available for %1.").arg(nick), false);
}

void GCMainDlg::Private::lastactivity_finished()
{
    auto *task = qobject_cast<LastActivityTask *>(sender());
    if (!task)
        return;
    const QString nick = task->jid().resource();
    // An answer without a usable number of seconds tells no time either.
    if (!task->success() || !task->time().isValid()) {
        dlg->appendSystemMessage(tr("Can't determine last activity time for %1.").arg(nick), false);
        return;
    }
    const QString when = task->time().toString(Qt::TextDate);
    if (task->status().isEmpty())
        dlg->appendSystemMessage(tr("Last activity from %1 at %2").arg(nick, when), false);
    else
        dlg->appendSystemMessage(tr("Last activity from %1 at %2 (%3)").arg(nick, when, task->status()), false);
}

// The id is shown so that the user can find the ping again; an empty id gives no line.
void GCMainDlg::Private::doSPing()
{
    const QString id = selfPing->ping(false);
    if (!id.isEmpty())
        dlg->appendSystemMessage(QStringLiteral("Doing Status ping (id=%1)").arg(id), false);
}

// Puts a nick at the cursor. At the very start of the text it addresses the person, with
// nickSeparator and a blank behind it; elsewhere it is a plain word set off by blanks.
void GCMainDlg::Private::insertNick(const QString &nick)
{
    ChatEdit *edit = dlg->chatEdit();
    if (nick.isEmpty() || !edit)
        return;
    // Both early returns lie above this line, so updates are sure to be switched on again below.
    edit->setUpdatesEnabled(false);
    QTextCursor cursor = edit->textCursor();
    // One edit block makes the blank and the nick a single undo step.
    cursor.beginEditBlock();
    if (cursor.position() == 0) {
        cursor.insertText(nick + nickSeparator + QLatin1Char(' '));
    } else {
        const QString text = edit->toPlainText();
        // The character left of the cursor: at position 5 it is the one at index 4. With the
        // cursor right after "hello", a blank goes in first and the text becomes "hello Ann ".
        const int before = cursor.position() - 1;
        if (before < text.size() && !text.at(before).isSpace())
            cursor.insertText(QStringLiteral(" "));
        cursor.insertText(nick + QLatin1Char(' '));
    }
    cursor.endEditBlock();
    // textCursor() returned a copy, so the moved cursor has to be handed back to the editor.
    edit->setTextCursor(cursor);
    edit->setUpdatesEnabled(true);
    edit->setFocus();
    edit->update();
}

// The subject of the default language changes; those of the other languages go out as
// they are, or the room would drop them.
void GCMainDlg::setDefaultTopic(const QString &text)
{
    // A copy: d->topics itself is not changed here, and the insert replaces the default entry in
    // the copy alone.
    QMap<LanguageManager::LangId, QString> topics = d->topics;
    topics.insert(LanguageManager::LangId(), text);
    sendNewTopic(topics);
}

// An empty editor gets "Ann: ", one with text gets " Ann " at the cursor.
void GCMainDlg::onNickInsertClick(const QString &nick)
{
    ChatEdit *edit = chatEdit();
    if (!edit)
        return;
    edit->insertPlainText(
        edit->toPlainText().isEmpty() ? nick + QStringLiteral(": ") : QStringLiteral(" %1 ").arg(nick));
    edit->setFocus();
}

void GCMainDlg::openURL(const QString &url)
{
    static const QLatin1String nickLink("addnick://kiv/");
    // Every room window hears every link: only the one the user looks at takes it.
    if (!url.startsWith(QLatin1String("addnick://")) || !isActiveTab())
        return;
    const QString nick = QUrl::fromPercentEncoding(url.mid(nickLink.size()).toLatin1());
    if (!nick.isEmpty())
        onNickInsertClick(nick);
}

// Asks for the reason of an action; false means none was given. A set reasonAsker takes the place
// of the dialog, and its answer and text are passed on untrimmed.
bool GCMainDlg::Private::askReason(QString *reason)
{
    if (reasonAsker)
        return reasonAsker(reason);
    if (!MUCReasonsEditor::pickReason(dlg, reason))
        return false;
    *reason = reason->trimmed();
    return true;
}

GCMainDlg::Private::TabCompletionMUC::TabCompletionMUC(GCMainDlg::Private *d)
    : TabCompletion(d)
    , d(d)
{
}

// Must run before the two candidate methods: with the prompt open it fills candidates, word_ and
// atStart_ for them. The prompt's own completion sets start and end, so 5 and 8 make the word the
// three characters from index 5.
QString GCMainDlg::Private::TabCompletionMUC::wordBeforeCursor(const QString &text, int position, int &start, int &end)
{
    if (!d->commandSite->isOpen())
        return TabCompletion::wordBeforeCursor(text, position, start, end);
    candidates = d->commandManager->complete(text, position, start, end);
    word_ = text.mid(start, end - start);
    atStart_ = start == 0;
    return word_;
}

QStringList GCMainDlg::Private::TabCompletionMUC::matchingCandidates()
{
    // The list was made for the prompt's word in wordBeforeCursor, so it is returned without a
    // further filter or tail.
    if (d->commandSite->isOpen())
        return candidates;
    // A nick at the start of the line addresses someone and gets the separator; further on it
    // stays bare.
    const QString tail = atStart_ ? separator + QLatin1Char(' ') : QString();
    QStringList out;
    for (const QString &nick : d->occupantModel->nicks()) {
        // Compares as many characters as were typed, ignoring case: "an" finds "Ann" and "andy".
        // An empty word finds every nick.
        if (nick.left(word_.size()).compare(word_, Qt::CaseInsensitive) == 0)
            out.append(nick + tail);
    }
    return out;
}

// Offers all nicks, whatever was typed, and suggests lastReferrer as the first choice. The prompt
// has no such suggestion, so an old value is cleared.
QStringList GCMainDlg::Private::TabCompletionMUC::allCandidates(QString &suggestion)
{
    if (d->commandSite->isOpen()) {
        suggestion.clear();
        return candidates;
    }
    const QString tail = atStart_ ? separator + QLatin1Char(' ') : QString();
    suggestion = d->lastReferrer.isEmpty() ? QString() : d->lastReferrer + tail;
    QStringList out;
    for (const QString &nick : d->occupantModel->nicks())
        out.append(nick + tail);
    return out;
}

void GCMainDlg::setSelfPingTiming(int intervalMsecs, int replyTimeoutMsecs)
{
    d->selfPing->setTiming(intervalMsecs, replyTimeoutMsecs);
}

// An empty function brings the dialog back, since askReason tests whether one is set.
void GCMainDlg::setReasonPrompt(std::function<bool(QString *reason)> ask)
{
    d->reasonAsker = std::move(ask);
}

void GCMainDlg::sendButtonMenu()
{
    d->presenter->showTemplatesMenu(chatEdit());
}

void GCMainDlg::sendTemp(const QString &text)
{
    if (d->presenter->insertTemplate(text, chatEdit()))
        mle_returnPressed();
}
