// The room window's typed commands: the command prompt, the commands typed in the
// editor, nick completion and insertion, and the answers to version and idle queries.
#include "roomcommands.h"

#include "chatdlg.h"
#include "chatedit.h"
#include "client.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "jt_clientversion.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "lastactivitytask.h"
#include "mcmdmanager.h"
#include "mcmdsimplestate.h"
#include "room.h"
#include "roomoccupantspanel.h"
#include "roomsession.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>

namespace {

// The words offered for the first word of a prompt line. handleCommand() compares against its own
// literals, so a new command needs an entry here and a branch there.
const QStringList commandWords { QStringLiteral("clear"), QStringLiteral("nick"), QStringLiteral("kick"),
    QStringLiteral("leave"), QStringLiteral("ban"), QStringLiteral("sping"), QStringLiteral("version"),
    QStringLiteral("invite"), QStringLiteral("idle"), QStringLiteral("quote"), QStringLiteral("topic") };

// Keeps the order of the candidates and ignores case: of commandWords, "I" leaves "invite" and
// "idle". An empty partial keeps them all.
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

// The prompt label is set here, while the editor comes later through setEditor(). Registering as
// provider offers handleCommand() and suggestCommands() to the manager.
RoomCommands::RoomCommands(GCMainDlg *window, Room *room, RoomOccupantsPanel *occupants, QLabel *prompt)
    : QObject(window)
    , window(window)
    , room(room)
    , occupants(occupants)
    , manager(new MCmdManager(&site))
    , tabCompletion(new TabCompletionMUC(this))
{
    site.setPrompt(prompt);
    manager->registerProvider(this);
}

RoomCommands::~RoomCommands()
{
    // The manager was given a pointer to the member site. Deleting it in the body ends it while
    // site still exists, since members are destroyed after the body.
    delete manager;
}

// Marks the states whose lines are commands: handleCommand() and suggestCommands() turn down a
// state with another name. runTypedCommand() borrows the name to get its words accepted.
QString RoomCommands::commandStateName()
{
    return QStringLiteral("https://kivora.im/ids/mcmd#mucmain");
}

QString RoomCommands::nickStateName()
{
    return QStringLiteral("https://kivora.im/ids/mcmd#mucnick");
}

ChatEdit *RoomCommands::editor() const
{
    return window->chatEdit();
}

// The prompt and the nick completion must work on the same editor, so both are changed together.
void RoomCommands::setEditor(ChatEdit *edit)
{
    site.setInput(edit);
    tabCompletion->setTextEdit(edit);
}

void RoomCommands::runPromptLine(const QString &text)
{
    if (!manager->processCommand(text))
        window->appendSystemMessage(tr("Error: Cannot parse command: ") + text, false);
}

// Handles the two older spellings and returns true when the text was consumed. "/clear" must match
// exactly, while "/nick " needs its blank but may be in any case. It has to run before
// runTypedCommand(), which passes both words over as plain text.
bool RoomCommands::runSlashCommand(const QString &text)
{
    ChatEdit *edit = editor();
    if (text == QLatin1String("/clear")) {
        window->doClear();
        edit->clear();
        for (const QString &line : deprecationNotice(QStringLiteral("/clear"), QStringLiteral("clear")))
            window->appendSystemMessage(line, false);
        return true;
    }
    if (!text.startsWith(QLatin1String("/nick "), Qt::CaseInsensitive))
        return false;
    // Six is the length of "/nick " with its blank, so "/nick  Bob " gives "Bob". An empty or
    // invalid nick changes nothing, yet the line still counts as consumed and the editor is
    // cleared.
    const QString nick = text.mid(6).trimmed();
    const XMPP::Jid target = window->jid().withResource(nick);
    if (!nick.isEmpty() && target.isValid() && room && room->session())
        room->session()->changeNick(target.resource());
    edit->clear();
    for (const QString &line : deprecationNotice(QStringLiteral("/nick"), QStringLiteral("nick")))
        window->appendSystemMessage(line, false);
    return true;
}

void RoomCommands::completeNick()
{
    tabCompletion->complete();
}

void RoomCommands::resetCompletion()
{
    tabCompletion->resetState();
}

void RoomCommands::doMiniCmd()
{
    tabCompletion->resetState();
    // A second call while a prompt is open closes it by way of an empty line. That line has no
    // other effect: handleCommand() has a branch for it and NickComplete() ignores an empty nick.
    if (manager->isActive()) {
        manager->processCommand(QString());
        return;
    }
    manager->open(new MCmdSimpleState(commandStateName(), tr("Command") + QStringLiteral(">")));
}

void RoomCommands::doNick()
{
    tabCompletion->resetState();
    // The state's name is not commandStateName(), so handleCommand() does not read the new nick as
    // a command; the words arrive in NickComplete() through unhandled. The prompt starts with our
    // present nick.
    auto *state = new MCmdSimpleState(nickStateName(), tr("new nick") + QStringLiteral("="), MCmdStateIface::RawFlag);
    connect(state, &MCmdSimpleState::unhandled, this, &RoomCommands::NickComplete);
    manager->open(state, { room ? room->ownNick() : QString() });
}

// Only the first word counts. The answer is true on every path, also when the nick was turned down
// and nothing was sent.
bool RoomCommands::NickComplete(const QStringList &words)
{
    if (words.isEmpty())
        return true;
    const QString nick = words.first().trimmed();
    // A nick that makes no address would only be refused by the room.
    if (nick.isEmpty() || !window->jid().withResource(nick).isValid())
        return true;
    if (room && room->session())
        room->session()->changeNick(nick);
    return true;
}

// Runs one command split into words, from the prompt or from runTypedCommand(). It returns false
// for a foreign state, an unknown word or a missing argument. nextState stays null unless a
// further line is wanted, and preset is the text that line starts with.
bool RoomCommands::handleCommand(
    MCmdStateIface *state, const QStringList &command, MCmdStateIface *&nextState, QStringList &preset)
{
    if (state->name() != commandStateName())
        return false;
    const QString word = command.isEmpty() ? QString() : command.first().toLower();
    // The count includes the command itself: "kick Bob" has 2 words, and "kick" alone has 1, fails
    // its n >= 2 test and ends in the last branch.
    const qsizetype n = command.size();
    // May be null. The version and idle branches then ask nothing, but the command still counts as
    // handled.
    XMPP::Client *client = window->account()->client();
    nextState = nullptr;
    if (word.isEmpty()) {
        // The empty line closes the prompt.
    } else if (word == QLatin1String("clear")) {
        window->doClear();
    } else if (word == QLatin1String("nick") && n < 2) {
        auto *nickState = new MCmdSimpleState(
            QStringLiteral("nick"), tr("new nick") + QStringLiteral("="), MCmdStateIface::RawFlag);
        connect(nickState, &MCmdSimpleState::unhandled, this, &RoomCommands::NickComplete);
        nextState = nickState;
        preset = QStringList { room ? room->ownNick() : QString() };
    } else if (word == QLatin1String("nick")) {
        NickComplete({ command.at(1) });
    } else if (word == QLatin1String("sping")) {
        doSPing();
    } else if (word == QLatin1String("kick") && n >= 2) {
        const QString nick = command.at(1).trimmed();
        // The words from the third on form the reason: "kick Bob too loud" gives "too loud".
        // runTypedCommand() passes the reason as a single word, which the join leaves as it was.
        occupants->kick(nick, command.mid(2).join(QLatin1Char(' ')));
    } else if (word == QLatin1String("ban") && n >= 2) {
        // The word may be a nick or an address. For a nick in the occupant list whose entry shows
        // a real address, the ban goes to that address without its resource, so user@host/phone
        // becomes user@host. Otherwise the word itself is read as the address.
        QString target = command.at(1).trimmed();
        if (const GCUserModel::EntryPtr entry = occupants->model()->findEntry(target)) {
            const XMPP::Jid real = entry->status.mucItem().jid();
            if (!real.isEmpty())
                target = real.bare();
        }
        occupants->ban(XMPP::Jid(target), command.mid(2).join(QLatin1Char(' ')).trimmed());
    } else if (word == QLatin1String("invite") && n >= 2) {
        window->account()->actionInvite(XMPP::Jid(command.at(1).trimmed()), window->jid().bare());
    } else if (word == QLatin1String("topic") && n >= 2) {
        setDefaultTopic(command.mid(1).join(QLatin1Char(' ')).trimmed());
    } else if (word == QLatin1String("version") && n >= 2) {
        if (client) {
            auto *task = new XMPP::JT_ClientVersion(client->rootTask());
            connect(task, &XMPP::Task::finished, this, &RoomCommands::version_finished);
            task->get(window->jid().withResource(command.at(1).trimmed()));
            task->go(true);
        }
    } else if (word == QLatin1String("idle") && n >= 2) {
        if (client) {
            auto *task = new LastActivityTask(window->jid().withResource(command.at(1).trimmed()), client->rootTask());
            connect(task, &XMPP::Task::finished, this, &RoomCommands::lastactivity_finished);
            task->go(true);
        }
    } else if (word == QLatin1String("quote")) {
        // The words after the command, so that the line shows what the parser made of them.
        window->appendSystemMessage(command.mid(1).join(QLatin1Char('|')), false);
        // Returning the same state keeps the prompt open, filled again with the words just shown.
        nextState = state;
        preset = command.mid(1);
    } else if (word == QLatin1String("leave")) {
        // Leaves even where closing would only hide the window.
        QTimer::singleShot(0, window, &GCMainDlg::leaveRoom);
    } else {
        return false;
    }
    return true;
}

// Runs a command typed in the message editor. False means the text is an ordinary message; true
// means it was dealt with here, even if it failed, and must not go to the room. The editor is
// cleared only after success, so a refused line can be corrected.
bool RoomCommands::runTypedCommand(const QString &text)
{
    // The letters must be followed by a blank or the end: "/kick Bob" gives "kick", while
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
    const QString rest = text.mid(match.capturedEnd(1)).trimmed();
    ChatEdit *edit = editor();
    // A "/topic" without text skips this branch, reaches handleCommand() as a single word and is
    // refused there, so it cannot empty the subject.
    if (word == QLatin1String("topic") && !rest.isEmpty()) {
        // Kept as typed: a subject may hold runs of blanks and lines.
        setDefaultTopic(rest);
        edit->clear();
        for (const QString &line : deprecationNotice(QStringLiteral("/topic"), QStringLiteral("topic")))
            window->appendSystemMessage(line, false);
        return true;
    }

    static const QStringList typedWords { QStringLiteral("kick"), QStringLiteral("ban"), QStringLiteral("invite"),
        QStringLiteral("topic"), QStringLiteral("version"), QStringLiteral("idle"), QStringLiteral("sping"),
        QStringLiteral("quote"), QStringLiteral("leave") };
    if (!typedWords.contains(word)) {
        // Never sent: the room would show the command to everyone.
        window->appendSystemMessage(tr("Unknown command /%1: nothing was sent. The room's commands are /topic, /nick, "
                                       "/kick, /ban, /invite, /version, /idle, /sping, /quote, /leave and /clear; "
                                       "/me sends an action.")
                                        .arg(word),
            false);
        return true;
    }
    // The target is one word; what follows a nick is the reason, as typed.
    static const QRegularExpression firstWord(
        QStringLiteral("^(\\S+)\\s*(.*)$"), QRegularExpression::DotMatchesEverythingOption);
    // Builds the list handleCommand() expects. "/kick Bob too  loud" becomes "kick", "Bob" and
    // "too  loud", with the inner blanks and any line breaks kept. For commands other than kick
    // and ban, text after the target is dropped.
    QStringList words { word };
    if (word == QLatin1String("quote")) {
        // Runs of blanks count as one separator here, so "/quote a  b" is shown as "a|b".
        words += rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    } else if (const QRegularExpressionMatch parts = firstWord.match(rest); parts.hasMatch()) {
        words.append(parts.captured(1));
        const QString reason = parts.captured(2).trimmed();
        if (!reason.isEmpty() && (word == QLatin1String("kick") || word == QLatin1String("ban")))
            words.append(reason);
    }
    // A state on the stack is enough, as it only lends its name for the check. next and preset are
    // ignored: quote merely returns this same state, and nick, the one command that creates a new
    // state, has already left above.
    MCmdSimpleState typed(commandStateName(), QString());
    MCmdStateIface *next = nullptr;
    QStringList preset;
    if (!handleCommand(&typed, words, next, preset)) {
        // A command without its target: the text stays for the user to complete.
        window->appendSystemMessage(tr("Error: Cannot parse command: ") + text, false);
        return true;
    }
    edit->clear();
    return true;
}

// wordIndex counts from 0, the command itself. For "kick B" with index 1 the candidates are the
// occupants' nicks, cut down to those starting with "B" in either case. An index without a rule
// gives an empty list.
QStringList RoomCommands::suggestCommands(
    MCmdStateIface *state, const QString &partial, const QStringList &command, int wordIndex)
{
    if (state->name() != commandStateName())
        return {};
    QStringList candidates;
    // value() gives an empty string when there are no words yet, where first() would need a
    // non-empty list.
    const QString first = command.value(0);
    if (wordIndex == 0) {
        candidates = commandWords;
    } else if (wordIndex == 1) {
        if (first == QLatin1String("version") || first == QLatin1String("idle") || first == QLatin1String("kick")
            || first == QLatin1String("ban"))
            candidates = occupants->model()->nicks();
        else if (first == QLatin1String("topic"))
            candidates = QStringList { room ? room->subjects().value(LanguageManager::LangId()) : QString() };
    } else if (wordIndex == 2 && (first == QLatin1String("kick") || first == QLatin1String("ban"))) {
        // The same option that MUCReasonsEditor::save() writes. It is read at each call, so newly
        // saved reasons are offered at once, each as one whole candidate.
        candidates = KivOptions::instance()->getOption(QStringLiteral("options.muc.reasons")).toStringList();
    }
    return startingWith(candidates, partial);
}

void RoomCommands::version_finished()
{
    auto *task = qobject_cast<XMPP::JT_ClientVersion *>(sender());
    if (!task)
        return;
    // Several queries may be running at once, so the nick comes from the task that finished and
    // not from a field of this object.
    const QString nick = task->jid().resource();
    if (task->success())
        window->appendSystemMessage(QStringLiteral("Version response from %1: N: %2 V: %3 OS: %4")
                                        .arg(nick, task->name(), task->version(), task->os()),
            false);
    else
        window->appendSystemMessage(QStringLiteral("No version information available for %1.").arg(nick), false);
}

void RoomCommands::lastactivity_finished()
{
    auto *task = qobject_cast<LastActivityTask *>(sender());
    if (!task)
        return;
    const QString nick = task->jid().resource();
    // An answer without a usable number of seconds tells no time either.
    if (!task->success() || !task->time().isValid()) {
        window->appendSystemMessage(tr("Can't determine last activity time for %1.").arg(nick), false);
        return;
    }
    const QString when = task->time().toString(Qt::TextDate);
    if (task->status().isEmpty())
        window->appendSystemMessage(tr("Last activity from %1 at %2").arg(nick, when), false);
    else
        window->appendSystemMessage(tr("Last activity from %1 at %2 (%3)").arg(nick, when, task->status()), false);
}

void RoomCommands::doSPing()
{
    if (room && room->session())
        room->session()->pingSelf();
}

void RoomCommands::insertNick(const QString &nick)
{
    ChatEdit *edit = editor();
    // Inserts the nick at the cursor. At position 0 it addresses the person, with nickSeparator
    // and a blank; elsewhere it is a plain word, so "hi" with the cursor at its end becomes "hi
    // Bob ".
    if (nick.isEmpty() || !edit)
        return;
    edit->setUpdatesEnabled(false);
    QTextCursor cursor = edit->textCursor();
    // The edit block joins the insertions into a single undo step.
    cursor.beginEditBlock();
    if (cursor.position() == 0) {
        cursor.insertText(nick + nickSeparator + QLatin1Char(' '));
    } else {
        const QString text = edit->toPlainText();
        // The character left of the cursor decides whether a blank is needed first: at position 2
        // in "hi" that is index 1, the "i", so one is added.
        const int before = cursor.position() - 1;
        if (before < text.size() && !text.at(before).isSpace())
            cursor.insertText(QStringLiteral(" "));
        cursor.insertText(nick + QLatin1Char(' '));
    }
    cursor.endEditBlock();
    // textCursor() returned a copy, so the moved cursor has to be set back on the editor.
    edit->setTextCursor(cursor);
    edit->setUpdatesEnabled(true);
    edit->setFocus();
    edit->update();
}

void RoomCommands::insertClickedNick(const QString &nick)
{
    ChatEdit *edit = editor();
    if (!edit)
        return;
    // Unlike insertNick(), this looks at whether the whole editor is empty, not at the cursor:
    // "Bob: " goes into an empty one, " Bob " into any other, whatever characters stand beside it.
    edit->insertPlainText(
        edit->toPlainText().isEmpty() ? nick + QStringLiteral(": ") : QStringLiteral(" %1 ").arg(nick));
    edit->setFocus();
}

void RoomCommands::setDefaultTopic(const QString &text)
{
    // Starts from the room's present subjects, so that those in other languages go out along with
    // the new text. Only the entry under the default LangId is replaced.
    QMap<LanguageManager::LangId, QString> topics = room ? room->subjects() : QMap<LanguageManager::LangId, QString>();
    topics.insert(LanguageManager::LangId(), text);
    window->sendNewTopic(topics);
}

RoomCommands::TabCompletionMUC::TabCompletionMUC(RoomCommands *commands)
    : TabCompletion(commands)
    , commands(commands)
{
}

// Must run before the two candidate methods: with the prompt open it stores the candidates they
// return. The manager then sets the word's bounds; for "kick Bo", start 5 and end 7 give "Bo",
// which is not at the start.
QString RoomCommands::TabCompletionMUC::wordBeforeCursor(const QString &text, int position, int &start, int &end)
{
    if (!commands->site.isOpen())
        return TabCompletion::wordBeforeCursor(text, position, start, end);
    candidates = commands->manager->complete(text, position, start, end);
    word_ = text.mid(start, end - start);
    atStart_ = start == 0;
    return word_;
}

QStringList RoomCommands::TabCompletionMUC::matchingCandidates()
{
    if (commands->site.isOpen())
        return candidates;
    // A nick that begins the line is completed as an address, with the separator and a blank;
    // later in the line it stays bare.
    const QString tail = atStart_ ? separator + QLatin1Char(' ') : QString();
    QStringList out;
    for (const QString &nick : commands->occupants->model()->nicks()) {
        // A nick shorter than the typed word comes back whole from left() and fails the
        // comparison, so "Bo" is not offered for "Bob". An empty word matches every nick.
        if (nick.left(word_.size()).compare(word_, Qt::CaseInsensitive) == 0)
            out.append(nick + tail);
    }
    return out;
}

QStringList RoomCommands::TabCompletionMUC::allCandidates(QString &suggestion)
{
    if (commands->site.isOpen()) {
        suggestion.clear();
        return candidates;
    }
    const QString tail = atStart_ ? separator + QLatin1Char(' ') : QString();
    const QString referrer = commands->room ? commands->room->lastReferrer() : QString();
    // Without a referrer the suggestion stays empty; adding the tail regardless would suggest a
    // lone separator at the start of a line.
    suggestion = referrer.isEmpty() ? QString() : referrer + tail;
    QStringList out;
    for (const QString &nick : commands->occupants->model()->nicks())
        out.append(nick + tail);
    return out;
}
