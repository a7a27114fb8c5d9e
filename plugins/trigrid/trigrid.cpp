/*
 * Plays noughts and crosses with a contact through chat messages. An incoming body that starts
 * with the keyword is cut down to a command, which opens a board or passes a move to it; the
 * board's signals in turn send the local user's moves and the result to the peer. The game pointer
 * is the shared state: null means free for a new game, while playingWith and account say where
 * moves and results go. A stanza host must be attached before enable() can succeed.
 */
#include "trigrid.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

Q_LOGGING_CATEGORY(lcTrigrid, "kivora.plugins.trigrid")

namespace {

// Matched in any letter case; the cut in onIncomingMessage() relies on its length of 17.
const QString keyword = QStringLiteral("noughtsandcrosses");

} // namespace

Trigrid::Trigrid(QObject *parent)
    : QObject(parent)
{
}

Trigrid::~Trigrid()
{
    // Neither window has a parent, so the plug-in deletes both itself; deleting a null pointer
    // does nothing.
    delete game;
    delete strangerQuestion;
}

QString Trigrid::displayName() const
{
    return QStringLiteral("Noughts and Crosses");
}

QWidget *Trigrid::optionsWidget()
{
    if (!enabled)
        return nullptr;
    auto *page = new QWidget;
    auto *layout = new QGridLayout(page);
    layout->addWidget(new QLabel(tr("Send command: noughtsandcrosses start"), page), 0, 0);
    optionsPage = page;
    return page;
}

bool Trigrid::enable()
{
    enabled = stanzaSender != nullptr;
    return enabled;
}

bool Trigrid::disable()
{
    delete game;
    game = nullptr;
    delete strangerQuestion;
    enabled = false;
    return true;
}

void Trigrid::attachStanzaHost(StanzaSendingHost *host)
{
    stanzaSender = host;
}

void Trigrid::attachContactInfoHost(ContactInfoAccessingHost *host)
{
    contactInfo = host;
}

bool Trigrid::onEvent(int, QDomElement &)
{
    return false;
}

bool Trigrid::onOutgoingMessage(int, const QString &, QString &, const QString &, QString &)
{
    return false;
}

bool Trigrid::onIncomingMessage(int account, const QString &fromJid, const QString &body, const QString &subject)
{
    Q_UNUSED(subject)
    if (!enabled || !body.startsWith(keyword, Qt::CaseInsensitive))
        return false;
    qCDebug(lcTrigrid, "game message from %s", qPrintable(fromJid));
    // The whole address is compared, resource included, so the same contact writing from another
    // device counts as a third party.
    if (game && fromJid != playingWith) {
        // The current opponent is nobody else's business.
        send(account,
            QStringLiteral("<message to=\"%1\" type=\"chat\"><body>already playing with %2, sorry</body></message>"),
            fromJid, QStringLiteral("someone"));
        return true;
    }
    // Drops the keyword and the space after it: "noughtsandcrosses move 4" leaves "move 4". A bare
    // keyword leaves an empty command, which is merely logged.
    const QString command = body.toLower().mid(18);
    const bool opensGame = command == QLatin1String("start") || command == QLatin1String("starting");
    if (opensGame && !game && contactInfo && !contactInfo->isInRoster(account, fromJid.section(QLatin1Char('/'), 0, 0)))
        askAboutStranger(account, fromJid, body, command);
    else
        handleCommand(account, fromJid, body, command);
    return true;
}

void Trigrid::askAboutStranger(int account, const QString &fromJid, const QString &body, const QString &command)
{
    // One question at a time: a further offer goes unanswered while the box is open, though its
    // message is still hidden.
    if (strangerQuestion)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, tr("Noughts and Crosses"),
        tr("%1 is not in your contact list and wants to play noughts and crosses. Play?").arg(fromJid),
        QMessageBox::Yes | QMessageBox::No);
    box->setTextFormat(Qt::PlainText);
    // Closing frees the box and so clears the guarded pointer, which lets the next offer be asked
    // about.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, account, fromJid, body, command](int result) {
        // The answer may come much later; a Yes counts for nothing if the plug-in was disabled or
        // another game began meanwhile.
        if (result == QMessageBox::Yes && enabled && !game)
            handleCommand(account, fromJid, body, command);
    });
    strangerQuestion = box;
    box->show();
}

void Trigrid::handleCommand(int account, const QString &fromJid, const QString &body, const QString &command)
{
    if (command == QLatin1String("start") || command == QLatin1String("starting")) {
        if (game)
            return;
        qCDebug(lcTrigrid, "Received message '%s', launching nac with %s", qPrintable(body), qPrintable(fromJid));
        // The opening is a handshake. "start" is answered with "starting" and gives the peer the
        // first move; "starting" answers a "start" sent from this side, so the local user goes
        // first. The reply to "starting" does not begin with the keyword, so it is no command and
        // the exchange ends.
        const bool acknowledge = command == QLatin1String("start");
        if (acknowledge) {
            send(account,
                QStringLiteral("<message to=\"%1\" type=\"chat\"><body>noughtsandcrosses starting</body></message>"),
                fromJid);
        } else {
            send(account,
                QStringLiteral("<message to=\"%1\" type=\"chat\"><body>starting noughts and crosses, I go first "
                               ":)</body></message>"),
                fromJid);
        }
        startGame(fromJid, account, !acknowledge);
    } else if (command.startsWith(QLatin1String("move")) && game) {
        bool ok = false;
        // For "move 4" this reads 4, the middle space: row 4 mod 3 = 1, column 4 div 3 = 1.
        const int space = command.mid(5).toInt(&ok);
        theirTurn(ok ? space : 0);
    } else {
        qCDebug(lcTrigrid, "nothing to do for \"%s\"", qPrintable(command));
    }
}

void Trigrid::startGame(const QString &jid, int gameAccount, bool meFirst)
{
    game = new TicTacToe(meFirst, 3, nullptr, nullptr);
    game->setWindowTitle(QStringLiteral("Noughts and Crosses with %1").arg(jid));
    playingWith = jid;
    game->show();
    account = gameAccount;
    connect(game, &TicTacToe::closing, this, &Trigrid::stopGame);
    connect(game, &TicTacToe::myMove, this, &Trigrid::myTurn);
    connect(game, &TicTacToe::gameOverSignal, this, &Trigrid::gameOver);
}

void Trigrid::stopGame()
{
    // Also reached from the window's own close event: it goes once control is back.
    if (game)
        game->deleteLater();
    // Cleared at once, although the window lives on until the event loop runs, so a new game can
    // start straight away.
    game = nullptr;
}

void Trigrid::myTurn(int space)
{
    qCDebug(lcTrigrid, "my turn: %d", space);
    if (game)
        send(account,
            QStringLiteral("<message to=\"%1\" type=\"chat\"><body>noughtsandcrosses move %2</body></message>"),
            playingWith, QString::number(space));
}

void Trigrid::theirTurn(int space)
{
    qCDebug(lcTrigrid, "their turn: %d", space);
    if (game)
        game->theirMove(space);
}

void Trigrid::gameOver(TicTacGameBoard::State state)
{
    QString who;
    if (state == TicTacGameBoard::IWon)
        who = QStringLiteral("I");
    else if (state == TicTacGameBoard::TheyWon)
        who = QStringLiteral("You");
    else
        who = QStringLiteral("It was a draw, no-one");
    send(account, QStringLiteral("<message to=\"%1\" type=\"chat\"><body>%2 won. Good game.</body></message>"),
        playingWith, who);
}

// A null value marks a template with %1 alone; an empty but non-null one still fills %2. Both
// texts are escaped because the template is raw XML.
void Trigrid::send(int toAccount, const QString &templateText, const QString &to, const QString &value)
{
    if (!stanzaSender)
        return;
    // One pass, so a "%1" inside an address is never filled in again.
    const QString xml = value.isNull() ? templateText.arg(stanzaSender->escapeXml(to))
                                       : templateText.arg(stanzaSender->escapeXml(to), stanzaSender->escapeXml(value));
    stanzaSender->writeStanza(toAccount, xml);
}
