/*
 * Picks nick colours, decides when a new date line is due and keeps the tally of reactions per
 * message. Nick colours come either from a hash into a generated palette that suits the current
 * background, or from a configured list handed out in order of appearance. For reactions,
 * toggleOwnReaction() only works out a new set, while updateReactions() stores a sender's set and
 * returns the rows to show.
 */
#include "chatviewcommon.h"

#include "kivoptions.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include <cmath>

namespace {

struct GeneratedPalette {
    QList<QColor> colors;
    QColor base;
};

GeneratedPalette &generatedPalette()
{
    // One palette serves all callers. It remembers the background it was made for, so
    // generatedColors() can tell when it is out of date.
    static GeneratedPalette palette;
    return palette;
}

QString inactiveTextColor()
{
    return QGuiApplication::palette().color(QPalette::Inactive, QPalette::WindowText).name();
}

} // namespace

QString ChatViewCommon::getMucNickColor(const QString &nick, bool isSelf)
{
    KivOptions *options = KivOptions::instance();
    if (!options->getOption(QStringLiteral("options.ui.muc.use-nick-coloring"), true).toBool())
        return inactiveTextColor();

    // Underscores at either end do not count, so "anna" and "anna__" share a colour.
    static const QRegularExpression edgeUnderscores(QStringLiteral("(^_*|_*$)"));
    QString normalised = nick;
    normalised.remove(edgeUnderscores);

    if (options->getOption(QStringLiteral("options.ui.muc.use-hash-nick-coloring"), true).toBool()) {
        const QList<QColor> &palette = generatedColors();
        // The fixed seed gives a nick the same hash in each view. The colour still depends on the
        // palette's size, which can change with the background.
        const quint64 hash = qHash(normalised, 0);
        return palette.at(int(hash % quint64(palette.size()))).name();
    }

    const QStringList colors = options
                                   ->getOption(QStringLiteral("options.ui.look.colors.muc.nick-colors"),
                                       QStringList { QStringLiteral("Blue"), QStringLiteral("Green"),
                                           QStringLiteral("Orange"), QStringLiteral("Purple"), QStringLiteral("Red") })
                                   .toStringList();
    if (colors.isEmpty())
        return inactiveTextColor();
    // The first colour is kept for the user and for nicks made only of underscores. Returning here
    // for a single colour also keeps the modulo below from dividing by zero.
    if (isSelf || normalised.isEmpty() || colors.size() == 1)
        return colors.first();

    // Nicks are numbered as they first appear and then keep their number. With five colours,
    // numbers 0 to 3 take indexes 1 to 4, and number 4 wraps round to index 1.
    auto it = nickNumbers.find(normalised);
    if (it == nickNumbers.end())
        it = nickNumbers.insert(normalised, nickNumber++);
    return colors.at(1 + it.value() % (colors.size() - 1));
}

bool ChatViewCommon::updateLastMessageTime(const QDateTime &time)
{
    // The result tells whether the date differs from the last one seen. The stored time only moves
    // forward: a late message from an earlier day returns true but leaves it as it was.
    const bool changed = !lastMsgTime.isValid() || time.date() != lastMsgTime.date();
    if (!lastMsgTime.isValid() || time > lastMsgTime)
        lastMsgTime = time;
    return changed;
}

bool ChatViewCommon::startsADay(const ChatViewEntry &entry)
{
    // A correction keeps its place; reactions, retractions and a second sending change
    // lines already there and a message's links belong to it; hidden status and presence
    // lines show nothing to put a date before.
    const bool joinOrPart = entry.type == ChatViewEntry::MucJoin || entry.type == ChatViewEntry::MucPart;
    return entry.replaceId.isEmpty() && entry.type != ChatViewEntry::Reactions
        && entry.type != ChatViewEntry::MessageRetraction && entry.type != ChatViewEntry::MessageSentAgain
        && entry.type != ChatViewEntry::Urls && !(joinOrPart && entry.flags.testFlag(ChatViewEntry::NoPartJoin))
        && !(entry.type == ChatViewEntry::Status && entry.flags.testFlag(ChatViewEntry::NoStatus));
}

void ChatViewCommon::applyInactiveSelectionColors(QWidget *widget)
{
    // Copies the active selection colours to the inactive group, so selected text looks the same
    // when the window loses focus.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
        QBrush(palette.color(QPalette::Active, QPalette::HighlightedText)));
    palette.setBrush(
        QPalette::Inactive, QPalette::Highlight, QBrush(palette.color(QPalette::Active, QPalette::Highlight)));
    widget->setPalette(palette);
}

QList<ChatViewCommon::ReactionDetails> ChatViewCommon::updateReactions(
    const QString &senderKey, const QString &messageId, const QSet<QString> &reactions)
{
    // The given set is the sender's whole new set, not a change to it. If the sender had {a, b}
    // and now sends {b, c}, c is added to the totals, a is taken out and b stays untouched. An
    // empty set withdraws everything.
    MessageReactions &record = messageReactions[messageId];
    QSet<QString> toAdd = reactions;
    QSet<QString> toRemove;
    auto own = record.perUser.find(senderKey);
    if (own != record.perUser.end()) {
        toAdd.subtract(own.value());
        toRemove = own.value();
        toRemove.subtract(reactions);
    }
    record.perUser.insert(senderKey, reactions);

    for (const QString &reaction : std::as_const(toAdd))
        record.total[reaction].append(senderKey);
    for (const QString &reaction : std::as_const(toRemove)) {
        auto it = record.total.find(reaction);
        if (it == record.total.end())
            continue;
        it.value().removeOne(senderKey);
        // A reaction nobody holds any more is dropped, so it yields no row below.
        if (it.value().isEmpty())
            record.total.erase(it);
    }

    static const QRegularExpression skinTones(QStringLiteral("([\\x{1F3FB}-\\x{1F3FF}]|[\\x{1F9B0}-\\x{1F9B2}])"));
    QList<ReactionDetails> rows;
    for (auto it = record.total.cbegin(); it != record.total.cend(); ++it) {
        QString base = it.key();
        base.remove(skinTones);
        // The base is filled in only when stripping changed the text; an empty base means the
        // reaction is already in its plain form.
        rows.append({ base == it.key() ? QString() : base, it.key(), it.value() });
    }

    // Cleanup comes last because record refers into the hash and must not be used once its entry
    // is removed. The rows are already copied by then.
    if (record.total.isEmpty())
        messageReactions.remove(messageId);
    else if (record.perUser.value(senderKey).isEmpty())
        record.perUser.remove(senderKey);
    return rows;
}

QSet<QString> ChatViewCommon::toggleOwnReaction(
    const QString &senderKey, const QString &messageId, const QString &reaction)
{
    // Looking up with constFind avoids creating an empty record. With {a, b} stored, toggling a
    // gives {b} and toggling c gives {a, b, c}.
    auto record = messageReactions.constFind(messageId);
    if (record == messageReactions.cend() || !record->perUser.contains(senderKey))
        return { reaction };
    QSet<QString> set = record->perUser.value(senderKey);
    if (!set.remove(reaction))
        set.insert(reaction);
    return set;
}

bool ChatViewCommon::isReadableOn(const QColor &candidate, const QColor &background)
{
    const double dR = candidate.red() - background.red();
    const double dG = candidate.green() - background.green();
    const double dB = candidate.blue() - background.blue();
    // A colour distance that weights green most and blue least. The closer the two brightness
    // values, the more distance is required: 80, 110 or 125. Pure yellow on white differs only in
    // blue, giving about 69 at equal brightness, so it is refused; pure blue on white gives about
    // 246 and passes.
    const double distance = std::sqrt(0.2126 * dR * dR + 0.7152 * dG * dG + 0.0722 * dB * dB);
    const int dV = std::abs(candidate.value() - background.value());
    if (distance < 80 && dV > 100)
        return false;
    if (distance < 110 && dV > 10 && dV <= 100)
        return false;
    if (distance < 125 && dV <= 10)
        return false;
    return true;
}

const QList<QColor> &ChatViewCommon::generatedColors()
{
    GeneratedPalette &palette = generatedPalette();
    const QColor base = QGuiApplication::palette().color(QPalette::Base);
    if (!palette.colors.isEmpty() && base == palette.base)
        return palette.colors;
    palette.colors.clear();
    palette.base = base;
    // Ten hues at two brightness levels make 20 candidates, of which only those readable on the
    // background stay.
    for (int hue = 0; hue < 360; hue += 36) {
        for (int value : { 255, 170 }) {
            const QColor candidate = QColor::fromHsv(hue, 255, value, 255);
            if (isReadableOn(candidate, base))
                palette.colors.append(candidate);
        }
    }
    return palette.colors;
}
