/*
 * Turns gpg's colon-separated listings into a tree of keys with their user ids and subkeys.
 * updateAllKeys() fetches the secret keys, then the public ones, and hands both outputs, joined in
 * that order, to parseListing(), which rebuilds the whole tree. The order matters: a public key is
 * left out when its secret one was read before. keysListUpdated() ends each path, also a failed
 * one, so it does not prove that the content changed.
 */
#include "model.h"

#include "interfaces/gnupghost.h"

#include <QtCore/QDateTime>

namespace SigilboxNamespace {

namespace {

// Field numbers count from 1, so number 10 reads index 9. A line too short for the number gives an
// empty string.
QString field(const QStringList &fields, int number)
{
    return fields.value(number - 1);
}

QString algorithmName(const QString &text)
{
    switch (text.toInt()) {
    case 1:
        return QStringLiteral("RSA");
    case 16:
        return QStringLiteral("ELG-E");
    case 17:
        return QStringLiteral("DSA");
    case 18:
        return QStringLiteral("ECC");
    default:
        return QString();
    }
}

// The text inside the first pair of brackets, trimmed; empty without both.
QString inside(const QString &uid, QChar open, QChar close)
{
    if (!uid.contains(open) || !uid.contains(close))
        return QString();
    // Cutting behind the opening bracket first makes an earlier closing one irrelevant: "a) (b)"
    // gives "b".
    QString rest = uid.mid(uid.indexOf(open) + 1);
    return rest.left(rest.indexOf(close)).trimmed();
}

} // namespace

Model::Model(GnuPgAccessingHost *gnuPg, QObject *parent)
    : QStandardItemModel(parent)
    , gnuPg_(gnuPg)
{
}

void Model::updateAllKeys()
{
    if (!gnuPg_) {
        emit keysListUpdated();
        return;
    }
    // The model's own: one that goes while the listing runs takes the runs with it.
    auto *run = new QObject(this);
    gnuPg_->listKeys(run, true, [this, run](const GnuPgAnswer &secret) {
        if (!secret.succeeded) {
            // A listing that failed says nothing about the keyring: keep what is shown.
            run->deleteLater();
            emit keysListUpdated();
            return;
        }
        // The first answer is copied into the callback, because its text is needed only when the
        // second listing ends.
        gnuPg_->listKeys(run, false, [this, run, secret](const GnuPgAnswer &all) {
            run->deleteLater();
            // If this listing fails, the secret keys already fetched are dropped too and the old
            // tree stays.
            if (all.succeeded)
                parseListing(secret.output + all.output);
            emit keysListUpdated();
        });
    });
}

QString Model::timestampToDateText(const QString &text)
{
    const qint64 seconds = text.toLongLong();
    // An empty, non-numeric or zero field converts to 0 and means no date, such as a key that does
    // not expire, rather than a day in 1970.
    if (seconds * 1000 == 0)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000).date().toString(Qt::TextDate);
}

// Builds the cells for any record type. The items have no owner until the caller appends them to a
// model or a parent item.
QList<QStandardItem *> Model::makeKeyRow(const QString &line)
{
    const QStringList fields = line.split(QLatin1Char(':'));
    const QString uid = field(fields, 10);
    QString name;
    if (uid.contains(QLatin1Char('(')))
        name = uid.left(uid.indexOf(QLatin1Char('('))).trimmed();
    else if (uid.contains(QLatin1Char('<')))
        name = uid.left(uid.indexOf(QLatin1Char('<'))).trimmed();
    else
        name = uid.trimmed();
    // The order must follow the Column enum, by which parseListing() addresses the cells. The last
    // text stays empty until an fpr record fills it.
    const QStringList texts { field(fields, 1), name, inside(uid, QLatin1Char('<'), QLatin1Char('>')),
        timestampToDateText(field(fields, 6)), timestampToDateText(field(fields, 7)), field(fields, 3),
        inside(uid, QLatin1Char('('), QLatin1Char(')')), algorithmName(field(fields, 4)), field(fields, 5).right(8),
        QString() };
    QList<QStandardItem *> row;
    for (const QString &text : texts)
        row.append(new QStandardItem(text));
    return row;
}

void Model::parseListing(const QString &listing)
{
    // This removes the header labels as well, so they are set again each time.
    clear();
    static const QStringList headers { tr("Type"), tr("Name"), tr("Email"), tr("Created"), tr("Expiration"),
        tr("Length"), tr("Comment"), tr("Algorithm"), tr("Short ID"), tr("Fingerprint") };
    setHorizontalHeaderLabels(headers);
    // keyRow is the top-level key that children are attached to; current is the row read last, key
    // or child, to which the next fingerprint belongs.
    QList<QStandardItem *> keyRow;
    QList<QStandardItem *> current;
    QStringList secretIds;
    const QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (!line.contains(QLatin1Char(':')))
            continue;
        const QString type = line.section(QLatin1Char(':'), 0, 0);
        if (type == QLatin1String("sec")) {
            current = makeKeyRow(line);
            secretIds.append(current.at(ShortId)->text());
            appendRow(current);
            keyRow = current;
        } else if (type == QLatin1String("pub")) {
            current = makeKeyRow(line);
            if (secretIds.contains(current.at(ShortId)->text())) {
                // This row never entered the model, so it is deleted here. With both lists empty,
                // the user ids, subkeys and fingerprints that follow are skipped up to the next
                // key.
                qDeleteAll(current);
                current.clear();
                keyRow.clear();
            } else {
                appendRow(current);
                keyRow = current;
            }
        } else if (type == QLatin1String("uid") || type == QLatin1String("sub") || type == QLatin1String("ssb")) {
            if (keyRow.isEmpty())
                continue;
            current = makeKeyRow(line);
            keyRow.at(Type)->appendRow(current);
            // The first child also gives the key row its name, email and comment; further children
            // leave them alone.
            if (keyRow.at(Type)->rowCount() == 1) {
                for (int column : { Name, Email, Comment })
                    keyRow.at(column)->setText(current.at(column)->text());
            }
        } else if (type == QLatin1String("fpr") && !current.isEmpty()) {
            current.at(Fingerprint)->setText(line.section(QLatin1Char(':'), 9, 9));
        }
    }
}

} // namespace SigilboxNamespace
