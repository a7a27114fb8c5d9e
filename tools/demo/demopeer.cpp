/*
 * Runs one scripted XMPP account: DemoPeer wires signals in its constructor, and Private holds the
 * connection, the session state and the handlers behind them. Login passes through the TLS check,
 * authentication, roster request and presence before online() is emitted. Incoming messages are
 * then sorted into games, echoes and receipts, while files are hashed in memory as they arrive.
 * The answering flag is read at the moment an event comes in, so it can be switched during a
 * session. takeFiles() and takeWhiteboards() belong before login(), because they change what the
 * session announces.
 */
#include "demopeer.h"

#include "advancedconnector.h"
#include "capsspec.h"
#include "client.h"
#include "clientstream.h"
#include "demobattleship.h"
#include "demowhiteboard.h"
#include "filetransferapplication.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "jt_roster.h"
#include "liveroster.h"
#include "message.h"
#include "qcatlshandler.h"
#include "status.h"
#include "xmppfeatures.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCrypto>

namespace {

// Where a received file goes: nowhere but its length and digest, so a visitor's file
// never touches the disk.
class DigestSink : public QIODevice {
public:
    explicit DigestSink(QObject *parent)
        : QIODevice(parent)
    {
    }

    // Sequential means no seeking and no size: the bytes come once and in order, which a running
    // hash depends on.
    bool isSequential() const override { return true; }
    quint64 received() const { return count; }
    // Lower-case hex, 64 characters. It is read once the transfer has finished, when no more data
    // will be added.
    QByteArray sha256() { return hash.result().toHex(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Reports the whole block as written, so the sender of the data never sees a short write. The
    // hash and the count advance together and therefore describe the same bytes.
    qint64 writeData(const char *data, qint64 size) override
    {
        hash.addData(QByteArrayView(data, size));
        count += quint64(size);
        return size;
    }

private:
    QCryptographicHash hash { QCryptographicHash::Sha256 };
    quint64 count = 0;
};

// The trailing space belongs to the keyword: it parts the keyword from the command when matching,
// and answers are built by appending straight to it.
const QString gameKeyword = QStringLiteral("noughtsandcrosses ");
const QString sharedEditingNs = QStringLiteral("http://jabber.org/protocol/sxe");
// What a resource that plays Battleship announces.
const QString boardGamesNs = QStringLiteral("games:board");

// The lines of a 3 by 3 board, its spaces numbered 0 to 8 row by row.
const int boardLines[8][3]
    = { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7, 8 }, { 0, 3, 6 }, { 1, 4, 7 }, { 2, 5, 8 }, { 0, 4, 8 }, { 2, 4, 6 } };

// One game of noughts and crosses against a visitor, who moves first: the contact takes a
// winning space, else blocks the visitor's, else the centre, else the first free one.
class NoughtsAndCrosses {
public:
    // The values are the characters stored in the board, so a space can be compared with a mark
    // directly.
    enum Mark : char { Free = ' ', Visitor = 'x', Contact = 'o' };

    // Refuses a space outside 0 to 8 or already marked, leaving the board as it was. The range is
    // tested first because the board must not be indexed outside its nine characters. Whose turn
    // it is, the caller has to know.
    bool take(int space, Mark mark)
    {
        if (space < 0 || space > 8 || board[space] != Free)
            return false;
        board[space] = mark;
        return true;
    }

    // A full board without a winning line is a draw and counts as over too.
    bool over() const { return wins(Visitor) || wins(Contact) || !board.contains(Free); }

    // Call it while the game is not over: on a full board there is no free space and the result
    // would be -1.
    int choose() const
    {
        for (const Mark mark : { Contact, Visitor }) {
            for (const auto &line : boardLines) {
                int free = -1;
                int own = 0;
                for (const int space : line) {
                    if (board[space] == mark)
                        ++own;
                    else if (board[space] == Free)
                        free = space;
                }
                // Two own marks leave one space in the line. If it is free it completes the line;
                // if the other side holds it, free is still -1 and the line is passed over.
                if (own == 2 && free >= 0)
                    return free;
            }
        }
        if (board[4] == Free)
            return 4;
        return int(board.indexOf(Free));
    }

private:
    bool wins(Mark mark) const
    {
        for (const auto &line : boardLines) {
            if (board[line[0]] == mark && board[line[1]] == mark && board[line[2]] == mark)
                return true;
        }
        return false;
    }

    QByteArray board = QByteArray(9, Free);
};

} // namespace

// Members are initialised in the order they are declared, and the later ones use the earlier: the
// handler needs tls, the stream needs the connector and the handler. Keep that order when adding
// or moving members.
class DemoPeer::Private {
public:
    DemoPeer *q;
    XMPP::AdvancedConnector connector;
    QCA::TLS *tls = new QCA::TLS;
    // A child of tls.
    XMPP::QCATLSHandler *handler = new XMPP::QCATLSHandler(tls);
    XMPP::ClientStream *stream = new XMPP::ClientStream(&connector, handler);
    XMPP::Client client;
    // Made when files are taken; a child of client.
    XMPP::Jingle::Manager *jingle = nullptr;
    // Made once answering; a task of the client's.
    DemoBattleship *battleship = nullptr;
    // Kept after login() because it is needed twice: when the stream asks for credentials and
    // again when the client session starts.
    QString password;
    // The open games, by the full JID of the visitor's session.
    QHash<QString, NoughtsAndCrosses> games;
    // Made when whiteboards are taken.
    DemoWhiteboard *whiteboard = nullptr;
    bool answering = false;
    bool online = false;

    explicit Private(DemoPeer *owner)
        : q(owner)
    {
    }

    // The session lets go of the stream before the stream, and the stream of its TLS.
    ~Private()
    {
        client.close(true);
        delete stream;
        delete tls;
    }

    // Presence waits for the roster, so the contact is not seen online before its own list is
    // loaded. The connection is made before the request and fires once, so a later roster request
    // does not announce the contact again. If the request fails, no presence is sent and online
    // stays false.
    void sessionStarted()
    {
        QObject::connect(
            &client, &XMPP::Client::rosterRequestFinished, q,
            [this](bool success, int, const QString &text) {
                if (!success) {
                    emit q->failed(DemoPeer::tr("roster request failed: %1").arg(text));
                    return;
                }
                client.setPresence(XMPP::Status(XMPP::Status::Online));
                // Set before the signal, so that a slot calling isOnline() already gets true.
                online = true;
                emit q->online();
            },
            Qt::SingleShotConnection);
        client.rosterRequest();
    }

    // Other types, such as "subscribed" or "unsubscribe", need no reply. The grant and the request
    // back go to the bare address, since a subscription belongs to the account and not to one
    // session.
    void subscription(const XMPP::Jid &from, const QString &type)
    {
        if (type != QLatin1String("subscribe"))
            return;
        client.sendSubscription(from.withResource(QString()), QStringLiteral("subscribed"));
        const auto item = client.roster().find(from, false);
        // To and Both mean the contact already receives the visitor's presence. With None, From or
        // no roster entry at all, it asks back; without this test each new request would cause
        // another one in return.
        const bool seesThem = item != client.roster().end()
            && (item->subscription().type() == XMPP::Subscription::To
                || item->subscription().type() == XMPP::Subscription::Both);
        if (!seesThem)
            client.sendSubscription(from.withResource(QString()), QStringLiteral("subscribe"));
    }

    void incomingSession(XMPP::Jingle::Session *session)
    {
        // Every content is checked before any is wired up, so a session with one unsuitable
        // content is ended as a whole instead of being taken in part.
        QList<XMPP::Jingle::FileTransfer::Application *> files;
        for (XMPP::Jingle::Application *content : session->contentList()) {
            auto *file = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(content);
            // Only files the visitor sends are taken; nothing is offered back.
            if (!file || file->senders() != XMPP::Jingle::negateOrigin(session->role())) {
                session->terminate(XMPP::Jingle::Reason::UnsupportedApplications);
                return;
            }
            files += file;
        }
        if (!answering || files.isEmpty()) {
            session->terminate(XMPP::Jingle::Reason::Decline);
            return;
        }
        // Copied here and captured by value below, so the closing answer does not have to ask the
        // session for its peer.
        const XMPP::Jid peer = session->peer();
        for (XMPP::Jingle::FileTransfer::Application *file : files) {
            // The sink is a child of the file and also the context of both connections, so the
            // sink and its handlers go when the file does.
            auto *sink = new DigestSink(file);
            QObject::connect(file, &XMPP::Jingle::FileTransfer::Application::deviceRequested, sink,
                [file, sink](quint64 offset, std::optional<quint64>) {
                    // A resumed transfer cannot be digested from its middle.
                    if (offset != 0) {
                        file->terminate(XMPP::Jingle::Reason::FailedApplication);
                        return;
                    }
                    sink->open(QIODevice::WriteOnly);
                    file->setDevice(sink, false);
                });
            QObject::connect(file, &XMPP::Jingle::Application::stateChanged, sink,
                [this, file = QPointer(file), sink, peer](XMPP::Jingle::State state) {
                    // Finished is also reached by a transfer that failed or was cancelled, so the
                    // last reason decides which of the two answers is sent.
                    if (state != XMPP::Jingle::State::Finished || !file)
                        return;
                    const QString name = file->file().name();
                    const bool arrived = file->lastReason().condition() == XMPP::Jingle::Reason::Success;
                    reply(peer,
                        arrived ? DemoPeer::fileAnswer(name, sink->received(), QString::fromLatin1(sink->sha256()))
                                : DemoPeer::tr("Your file %1 did not arrive.").arg(name));
                });
        }
        // Accepted last, when both handlers of each file are in place, so that no request for a
        // device or change of state is missed.
        session->accept();
    }

    // Sends and then emits answered(), for chat echoes, game moves, file reports and the
    // whiteboard greeting alike. An empty subject is left out of the message.
    void reply(const XMPP::Jid &to, const QString &text, XMPP::Message::Type type = XMPP::Message::Chat,
        const QString &subject = QString())
    {
        XMPP::Message answer(to);
        answer.setType(type);
        answer.setId(client.newId());
        answer.setBody(text);
        if (!subject.isEmpty())
            answer.setSubject(subject);
        client.sendMessage(answer);
        emit q->answered(to, text);
    }

    // The game's own words; true when the message was one of them, with what the contact
    // answers in answer (nothing when it has nothing to say).
    bool playGame(const XMPP::Jid &from, const QString &body, QString *answer)
    {
        // The full address keeps the games of two sessions of one user apart.
        const QString key = from.full();
        if (body.startsWith(gameKeyword, Qt::CaseInsensitive)) {
            const QString command = body.mid(gameKeyword.size()).trimmed().toLower();
            if (command == QLatin1String("start")) {
                // Starting again while a game is open replaces it with an empty board.
                games.insert(key, NoughtsAndCrosses());
                *answer = gameKeyword + QStringLiteral("starting");
            } else if (command.startsWith(QLatin1String("move ")) && games.contains(key)) {
                // A reference into the hash, not to be used after the remove() below.
                NoughtsAndCrosses &game = games[key];
                bool valid = false;
                const int space = command.mid(5).toInt(&valid);
                // The tests run in order: a number that does not parse never reaches the board, a
                // refused space gets no answer, and a visitor's move that ends the game gets no
                // move back. For "move 4" on an empty board, mid(5) leaves "4", the visitor takes
                // the centre, and with no line to complete the contact answers "move 0".
                if (valid && game.take(space, NoughtsAndCrosses::Visitor) && !game.over()) {
                    const int mine = game.choose();
                    game.take(mine, NoughtsAndCrosses::Contact);
                    *answer = gameKeyword + QStringLiteral("move %1").arg(mine);
                }
                // Tested after both moves, so the game is dropped whether the visitor or the
                // contact ended it.
                if (game.over())
                    games.remove(key);
            }
            // True even for an unknown command or a move without a game, so that the keyword's
            // messages are not echoed as ordinary talk.
            return true;
        }
        // What the visitor's game says to its opponent needs no answer.
        return body.startsWith(QLatin1String("starting noughts and crosses"))
            || body.endsWith(QLatin1String(" won. Good game."));
    }

    void message(const XMPP::Message &incoming)
    {
        // Shared editing is the whiteboard's to answer.
        if (!incoming.sxe().isNull())
            return;
        // Encrypted messages are the OMEMO device's to answer; headlines and errors none.
        const bool chat = incoming.type() == XMPP::Message::Chat;
        // The test for an empty body also keeps receipts and typing notices, which carry no text,
        // from being answered.
        if (!answering || (!chat && incoming.type() != XMPP::Message::Normal) || incoming.body().isEmpty()
            || !incoming.encryptionProtocol().isEmpty())
            return;
        // The receipt goes out before any answer, game messages included. It has to name the
        // message it confirms, so one without an id gets none.
        if (incoming.messageReceipt() == XMPP::ReceiptRequest && !incoming.id().isEmpty()) {
            XMPP::Message receipt(incoming.from());
            receipt.setType(incoming.type());
            receipt.setMessageReceipt(XMPP::ReceiptReceived);
            receipt.setMessageReceiptId(incoming.id());
            client.sendMessage(receipt);
        }
        QString gameAnswer;
        if (chat && playGame(incoming.from(), incoming.body(), &gameAnswer)) {
            if (!gameAnswer.isEmpty())
                reply(incoming.from(), gameAnswer);
            // Returns even when the game had nothing to say; otherwise the move would be echoed
            // back as chat.
            return;
        }
        if (chat) {
            reply(incoming.from(), DemoPeer::answerTo(incoming.body()));
            return;
        }
        // A message is answered as a message, its subject taken up.
        const QString subject = incoming.subject().isEmpty() ? QString() : replySubject(incoming.subject());
        reply(incoming.from(), DemoPeer::answerTo(incoming.body()), XMPP::Message::Normal, subject);
    }

    // Keeps a single prefix through a long exchange: "Lunch" becomes "Re: Lunch", and "Re: Lunch"
    // stays as it is.
    static QString replySubject(const QString &subject)
    {
        return subject.startsWith(QLatin1String("Re: ")) ? subject : DemoPeer::tr("Re: %1").arg(subject);
    }
};

DemoPeer::DemoPeer(const QString &host, quint16 port, const QByteArray &caCertificatePem, QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    d->connector.setManualHost(host, port);
    QCA::CertificateCollection trusted;
    trusted.addCertificate(QCA::Certificate::fromPEM(QString::fromLatin1(caCertificatePem)));
    d->tls->setTrustedCertificates(trusted);
    d->handler->enableXmppCertificateCheck(true);
    d->stream->setAllowPlain(XMPP::ClientStream::NoAllowPlain);

    connect(d->handler, &XMPP::QCATLSHandler::tlsHandshaken, this, [this] {
        // The handshake waits here for a decision. Both the validity of the certificate and its
        // match with the host name are required; otherwise continueAfterHandshake() is not called
        // and the login goes no further.
        if (d->tls->peerIdentityResult() == QCA::TLS::Valid && d->handler->certMatchesHostname())
            d->handler->continueAfterHandshake();
        else
            emit failed(tr("the server's certificate is not the demo's"));
    });
    // The stream pauses until continueAfterParams(), so that call must be made whichever values
    // were asked for.
    connect(d->stream, &XMPP::ClientStream::needAuthParams, this, [this](bool user, bool pass, bool) {
        if (user)
            d->stream->setUsername(d->stream->jid().node());
        if (pass)
            d->stream->setPassword(d->password);
        d->stream->continueAfterParams();
    });
    connect(d->stream, &XMPP::ClientStream::authenticated, this, [this] {
        // The address as bound by the server, whose resource may differ from the one asked for;
        // the client has to start with this one.
        const XMPP::Jid bound = d->stream->jid();
        d->client.start(bound.domain(), bound.node(), d->password, bound.resource());
        d->sessionStarted();
    });
    connect(d->stream, &XMPP::Stream::error, this, [this](int code) {
        d->online = false;
        emit failed(tr("stream error %1").arg(code));
    });
    connect(&d->client, &XMPP::Client::subscription, this,
        [this](const XMPP::Jid &from, const QString &type, const QString &) { d->subscription(from, type); });
    connect(&d->client, &XMPP::Client::messageReceived, this,
        [this](const XMPP::Message &incoming) { d->message(incoming); });
}

// Defaulted here and not in the header, because QScopedPointer needs the complete Private to
// delete it.
DemoPeer::~DemoPeer() = default;

void DemoPeer::login(const XMPP::Jid &jid, const QString &password)
{
    // Stored before connecting, since the handler for the credentials reads it later.
    d->password = password;
    d->client.connectToServer(d->stream, jid, true);
}

bool DemoPeer::isOnline() const
{
    return d->online;
}

XMPP::Client *DemoPeer::client() const
{
    return &d->client;
}

void DemoPeer::setAnswering(bool answering)
{
    d->answering = answering;
    // The task is made the first time answering is turned on; later calls change just the flag, so
    // neither the task nor the feature is added twice.
    if (answering && !d->battleship) {
        d->battleship = new DemoBattleship(d->client.rootTask());
        // So that the visitor's game picks this session, not the contact's phone.
        QStringList features = d->client.features().list();
        // setFeatures() replaces the whole list, so the present one is extended and set again.
        // That keeps what takeWhiteboards() added, whichever is called first.
        features << boardGamesNs;
        d->client.setFeatures(XMPP::Features(features));
    }
}

QString DemoPeer::answerGameMessage(const XMPP::Jid &from, const QString &text)
{
    QString answer;
    // The flag is tested first because playGame() changes the game. The games are the ones plain
    // messages use, so a game may go on in either way from the same session.
    if (!d->answering || !d->playGame(from, text, &answer) || answer.isEmpty())
        return QString();
    // Emitted here because the caller sends the answer and reply() is not involved.
    emit answered(from, answer);
    return answer;
}

void DemoPeer::takeFiles()
{
    // A second call does nothing, so the session keeps one manager and one handler for incoming
    // sessions.
    if (d->jingle)
        return;
    d->jingle = new XMPP::Jingle::Manager(&d->client);
    d->jingle->registerTransport(new XMPP::Jingle::S5B::Manager(d->jingle));
    d->jingle->registerTransport(new XMPP::Jingle::IBB::Manager(d->jingle));
    d->jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(d->jingle));
    // The capability hash in presence lets the visitor's client see that files are taken.
    d->client.setCaps(
        XMPP::CapsSpec(QStringLiteral("https://kivora.example.org/demo"), QCryptographicHash::Sha1, QString()));
    connect(d->jingle, &XMPP::Jingle::Manager::incomingSession, this,
        [this](XMPP::Jingle::Session *session) { d->incomingSession(session); });
}

void DemoPeer::addContact(const XMPP::Jid &contact, const QString &name)
{
    auto *task = new XMPP::JT_Roster(d->client.rootTask());
    task->set(contact.withResource(QString()), name, {});
    // True lets the task delete itself when it is done, so it is not kept here.
    task->go(true);
}

void DemoPeer::takeWhiteboards()
{
    if (d->whiteboard)
        return;
    d->whiteboard = new DemoWhiteboard(&d->client, this);
    connect(d->whiteboard, &DemoWhiteboard::joined, this, [this](const XMPP::Jid &peer) {
        if (d->answering)
            d->reply(peer, whiteboardAnswer());
    });
    // The program invites only a contact that says it edits SVG with others.
    QStringList features = d->client.features().list();
    features << sharedEditingNs << QStringLiteral("http://www.w3.org/2000/svg");
    d->client.setFeatures(XMPP::Features(features));
}

void DemoPeer::subscribeTo(const XMPP::Jid &contact)
{
    d->client.sendSubscription(contact.withResource(QString()), QStringLiteral("subscribe"));
}

bool DemoPeer::subscribedBothWays(const XMPP::Jid &contact) const
{
    // A contact missing from the roster gives end(), which must be ruled out before the item is
    // read; the result is then false.
    const auto item = d->client.roster().find(contact, false);
    return item != d->client.roster().end() && item->subscription().type() == XMPP::Subscription::Both;
}

void DemoPeer::logout()
{
    // Cleared before closing, so isOnline() is already false for whatever the closing sets off.
    d->online = false;
    d->client.close();
}

QString DemoPeer::fileAnswer(const QString &name, quint64 size, const QString &sha256)
{
    return tr("Got your file %1: %2 bytes, SHA-256 %3").arg(name).arg(size).arg(sha256);
}

QString DemoPeer::whiteboardAnswer()
{
    return tr("I am on your whiteboard: whatever you draw, I draw mirrored beside it.");
}

QString DemoPeer::answerTo(const QString &text)
{
    return tr("You said: %1").arg(text);
}
