// Noughts-and-crosses chat messages as peers send them: the input is split into messages
// at "\n--\n"; each message's first line is its sender and the rest its body. The plug-in
// reads them as the host hands them over; after each one the local player, when it is
// their turn, clicks the first free space, and a stranger's invitation is accepted.
// Every stanza the plug-in writes must be one well-formed message to the sender or the
// opponent, and the board must never hold more marks than moves were made.
#include "fuzzsupport.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"
#include "tictactoe.h"
#include "trigrid.h"

#include <QtCore/QSet>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtXml/QDomDocument>

#include <cstdio>
#include <cstdlib>

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_trigrid: invariant at line %d broken\n", line);
        std::abort();
    }
}

class Host : public StanzaSendingHost, public ContactInfoAccessingHost {
public:
    QSet<QString> allowedRecipients;

    void writeStanza(int, const QString &xml) override
    {
        QDomDocument doc;
        check(bool(doc.setContent(xml)));
        const QDomElement message = doc.documentElement();
        check(message.tagName() == QLatin1String("message"));
        check(allowedRecipients.contains(message.attribute(QStringLiteral("to"))));
    }
    void writeStanza(int, const QDomElement &) override { }
    void writeMessage(int, const QString &, const QString &, const QString &, const QString &) override { }
    QString newStanzaId(int) override { return QStringLiteral("t1"); }
    QString escapeXml(const QString &text) override { return text.toHtmlEscaped(); }

    // Senders whose address starts with "s" are strangers.
    bool isInRoster(int, const QString &jid) override { return !jid.startsWith(QLatin1Char('s')); }
    bool isOwnContact(int, const QString &) override { return false; }
    bool isTransport(int, const QString &) override { return false; }
    bool isRoomOccupant(int, const QString &) override { return false; }
    bool isRoom(int, const QString &) override { return false; }
    QString contactName(int, const QString &) override { return {}; }
    QString contactStatus(int, const QString &) override { return {}; }
    QString contactStatusText(int, const QString &) override { return {}; }
    QStringList contactResources(int, const QString &) override { return {}; }
    QString occupantJid(int, const QString &) override { return {}; }
    QString ownRoomNick(int, const QString &) override { return {}; }
    QStringList roomNicks(int, const QString &) override { return {}; }
    bool contactSupports(int, const QString &, const QStringList &) override { return false; }
};

void answerStrangerQuestions()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            box->done(QMessageBox::Yes);
    }
}

// The host hands over addresses of parsed stanzas: no white space or control characters.
bool couldBeAddress(const QString &jid)
{
    if (jid.isEmpty())
        return false;
    for (const QChar c : jid) {
        if (c.unicode() <= 0x20 || c.unicode() == 0xfffe || c.unicode() == 0xffff)
            return false;
    }
    return true;
}

int marks(const TicTacGameBoard *board, int kind)
{
    int n = 0;
    for (int k = 0; k < 9; ++k)
        n += board->cell(k) == kind ? 1 : 0;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_trigrid";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    KivoraFuzz::initialise();
    const QList<QByteArray> pieces = KivoraFuzz::split(KivoraFuzz::bytes(data, size), "\n--\n");
    if (pieces.size() > 64)
        return 0;

    Host host;
    {
        Trigrid plugin;
        plugin.attachStanzaHost(&host);
        plugin.attachContactInfoHost(&host);
        check(plugin.enable());
        QString opponent;
        int theirMoves = 0;
        int myMoves = 0;
        for (const QByteArray &piece : pieces) {
            const qsizetype newline = piece.indexOf('\n');
            const QString from = QString::fromUtf8(newline < 0 ? piece : piece.left(newline));
            const QString body = newline < 0 ? QString() : QString::fromUtf8(piece.mid(newline + 1));
            if (!couldBeAddress(from))
                continue;
            host.allowedRecipients = { from, opponent };
            TicTacToe *before = plugin.gameWindow();
            plugin.onIncomingMessage(0, from, body, QString());
            answerStrangerQuestions();
            TicTacToe *game = plugin.gameWindow();
            if (!game)
                continue;
            if (game != before) {
                opponent = from;
                theirMoves = myMoves = 0;
            }
            TicTacGameBoard *board = game->board();
            theirMoves = marks(board, TicTacGameBoard::Theirs) > theirMoves ? theirMoves + 1 : theirMoves;
            check(marks(board, TicTacGameBoard::Theirs) == theirMoves);
            if (board->state() == TicTacGameBoard::MyTurn) {
                host.allowedRecipients = { opponent };
                for (int k = 0; k < 9; ++k) {
                    if (board->cell(k) == TicTacGameBoard::Blank) {
                        board->button(k)->click();
                        ++myMoves;
                        break;
                    }
                }
            }
            check(marks(board, TicTacGameBoard::Mine) == myMoves);
            if (board->state() != TicTacGameBoard::MyTurn && board->state() != TicTacGameBoard::TheirTurn)
                plugin.stopGame();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        plugin.disable();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
