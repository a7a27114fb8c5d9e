/*
 * Takes part in whiteboards by answering other people's strokes. Invitations are accepted at once,
 * each negotiated session is watched for remote changes, and such a change leads to
 * answerStrokes(), which adds a copy reshaped by mirrored() for each new path it can mirror. The
 * set of answered strokes and the counter for new ids are shared by all sessions of the object.
 */
#include "demowhiteboard.h"

#include "client.h"
#include "sxemanager.h"
#include "sxesession.h"

#include <QtCore/QRegularExpression>
#include <QtXml/QDomDocument>

namespace {

// Marks the ids of strokes added here, such as echo-1, so that answerStrokes() does not mirror its
// own mirrors.
const QString ownPrefix = QStringLiteral("echo-");
// Between the stroke and its mirror image.
const double mirrorGap = 12;

} // namespace

DemoWhiteboard::DemoWhiteboard(XMPP::Client *client, QObject *parent)
    : QObject(parent)
    , boards(new SxeManager(client, nullptr))
{
    boards->setParent(this);
    connect(boards, &SxeManager::invitationCallback, this,
        [this](const XMPP::Jid &peer, const QStringList &, bool *result) {
            *result = true;
            emit joined(peer);
        });
    connect(boards, &SxeManager::sessionNegotiated, this, [this](SxeSession *session) {
        connect(session, &SxeSession::documentUpdated, this, [this, session](bool remote) {
            if (remote)
                answerStrokes(session);
        });
    });
}

DemoWhiteboard::~DemoWhiteboard() = default;

const QString &DemoWhiteboard::strokeColour()
{
    static const QString colour = QStringLiteral("#c0392b");
    return colour;
}

QString DemoWhiteboard::mirrored(const QString &d)
{
    // A number swallows its exponent, so the e in 1e3 is not taken for a command; separators are
    // skipped, and 10-5 reads as 10 and -5.
    static const QRegularExpression token(QStringLiteral("([A-Za-z])|(-?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)"));
    QList<QString> commands;
    QList<double> numbers;
    QList<int> order;
    double right = 0;
    bool anyX = false;
    for (const QRegularExpressionMatch &m : token.globalMatch(d)) {
        if (!m.captured(1).isEmpty()) {
            // Each of these takes x, y pairs only, so every other number is an x.
            if (!QStringLiteral("MLQCSTZ").contains(m.captured(1)))
                return QString();
            commands += m.captured(1);
            // Commands are noted as negative positions from -1 and numbers as indexes from 0, so
            // one list keeps both in sequence: M 10 20 L 30 5 gives -1, 0, 1, -2, 2, 3.
            order += -int(commands.size());
            continue;
        }
        const double value = m.captured(2).toDouble();
        if (numbers.size() % 2 == 0) {
            right = anyX ? qMax(right, value) : value;
            anyX = true;
        }
        numbers += value;
        order += int(numbers.size()) - 1;
    }
    if (!anyX || numbers.size() % 2 != 0)
        return QString();
    // With the largest x at 30 the axis is 36 and x becomes 72 - x, so M 10 20 L 30 5 turns into M
    // 62 20 L 42 5, 12 away from the original. Control points of curves count towards the largest
    // x too.
    const double axis = right + mirrorGap / 2;
    QStringList out;
    for (const int i : std::as_const(order)) {
        if (i < 0)
            out += commands.at(-i - 1);
        else
            out += QString::number(i % 2 == 0 ? 2 * axis - numbers.at(i) : numbers.at(i), 'g', 8);
    }
    return out.join(QLatin1Char(' '));
}

void DemoWhiteboard::answerStrokes(SxeSession *session)
{
    QDomElement root = session->document().documentElement();
    QList<QDomElement> strokes;
    for (QDomElement e = root.firstChildElement(QStringLiteral("path")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("path"))) {
        const QString id = e.attribute(QStringLiteral("id"));
        // Path ids may repeat between boards, hence the session id in the key.
        const QString key = session->sessionId() + QLatin1Char('/') + id;
        if (id.isEmpty() || id.startsWith(ownPrefix) || answered.contains(key))
            continue;
        // Marked before mirroring, so a path that cannot be mirrored is not tried again.
        answered.insert(key);
        strokes += e;
    }
    for (const QDomElement &stroke : std::as_const(strokes)) {
        const QString d = mirrored(stroke.attribute(QStringLiteral("d")));
        if (d.isEmpty())
            continue;
        QDomElement mirror = stroke.cloneNode(false).toElement();
        mirror.setAttribute(QStringLiteral("id"), ownPrefix + QString::number(++shapes));
        mirror.setAttribute(QStringLiteral("d"), d);
        mirror.setAttribute(QStringLiteral("stroke"), strokeColour());
        session->insertNodeAfter(mirror, root, root.lastChild());
    }
    if (!strokes.isEmpty())
        session->flush();
}
