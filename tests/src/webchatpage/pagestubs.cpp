/*
 * Answers the page scripts' calls from tables a test has filled, falling back to fixed defaults,
 * and writes down what was asked. Options come back as script literals, theme files from the
 * overrides or the compiled resources, and link headers as a later newMessage signal. Unknown
 * keys, names and addresses still get an answer, so a page does not wait for a table entry that a
 * test left out.
 */
#include "pagestubs.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

QString StubUtil::kivOption(const QString &key) const
{
    return literals.value(key);
}

QString StubUtil::kivOptions(const QStringList &keys) const
{
    // The literals are joined unescaped into one array literal: "true" and "5" give "[true,5]". A
    // key without an entry adds an empty text but keeps its comma, as in "[true,,5]", so later
    // values stay at the position of their key.
    QStringList values;
    for (const QString &key : keys)
        values.append(literals.value(key));
    return QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString StubUtil::colorOption(const QString &key) const
{
    // The program's default colours of the chat.
    static const QHash<QString, QString> defaults {
        { QStringLiteral("options.ui.look.colors.messages.sent"), QStringLiteral("\"#1d5fbf\"") },
        { QStringLiteral("options.ui.look.colors.messages.received"), QStringLiteral("\"#b2361c\"") },
        { QStringLiteral("options.ui.look.colors.messages.informational"), QStringLiteral("\"#5f6368\"") },
        { QStringLiteral("options.ui.look.colors.messages.usertext"), QStringLiteral("\"#777777\"") },
        { QStringLiteral("options.ui.look.colors.messages.highlighting"), QStringLiteral("\"#c0392b\"") },
        { QStringLiteral("options.ui.look.colors.messages.link"), QStringLiteral("\"#1a5fb4\"") },
        { QStringLiteral("options.ui.look.colors.messages.link-visited"), QStringLiteral("\"#613583\"") },
    };
    // The test's literal wins over the default colour, and a key in neither table is black. The
    // values carry their own double quotes because the caller gets a script literal, not a bare
    // colour.
    return literals.value(key, defaults.value(key, QStringLiteral("\"#000000\"")));
}

void StubUtil::console(const QString &text)
{
    log.append(text);
}

StubLoader::StubLoader(const QString &themeId, QObject *parent)
    : QObject(parent)
    , themeId_(themeId)
{
}

void StubLoader::errorThemeLoading(const QString &text)
{
    // Stored before the signal, so that whoever reacts to failed can already read the text.
    error = text;
    emit failed();
}

QString StubLoader::getFileContents(const QString &name) const
{
    // The presence of the key decides, not its text: an override with an empty string makes the
    // file look empty instead of falling through to the resource.
    if (overrides.contains(name))
        return overrides.value(name);
    QFile file(QStringLiteral(":/themes/chatview/") + themeId_ + QLatin1Char('/') + name);
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList StubLoader::listFiles() const
{
    // The closing slash is part of the base, so cutting base.size() characters leaves names like
    // "sub/page.html", the form getFileContents takes. Overrides for files the theme does not have
    // are not listed.
    const QString base = QStringLiteral(":/themes/chatview/") + themeId_ + QLatin1Char('/');
    QStringList files;
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(base.size()));
    return files;
}

StubSession::StubSession(bool isMuc, QObject *parent)
    : QObject(parent)
    , isMuc_(isMuc)
{
    palette.insert(QStringLiteral("Base"), QStringLiteral("#ffffff"));
    palette.insert(QStringLiteral("Text"), QStringLiteral("#202124"));
}

QString StubSession::jid() const
{
    return isMuc_ ? QStringLiteral("lounge@conference.example.org") : QStringLiteral("alice@example.org/home");
}

QString StubSession::mucNickColor(const QString &nick, bool isSelf) const
{
    // The remainder stays below 0xa0a0a0 and is padded to six digits, so a hash remainder of 255
    // gives "#0000ff". The same nick keeps its colour for the whole run.
    return isSelf ? QStringLiteral("#1d5fbf")
                  : QStringLiteral("#%1").arg(qHash(nick) % 0xa0a0a0, 6, 16, QLatin1Char('0'));
}

QString StubSession::getPaletteColor(const QString &name) const
{
    return palette.value(name, QStringLiteral("#ffffff"));
}

void StubSession::getUrlHeaders(const QString &tId, const QString &url)
{
    // An address without headers is recorded and answered too, with an empty value; the id in the
    // answer lets the page match it to its request.
    headerRequests.append(url);
    const QVariantMap value = headers.value(url);
    // As the program names the kind: by the type, or by the suffix where the type tells
    // nothing. The site stands in for the program's own address of the medium.
    const QString type = value.value(QStringLiteral("content-type")).toString().section(QLatin1Char(';'), 0, 0);
    QString kind = type.isEmpty() || type == QLatin1String("application/octet-stream")
        ? QString()
        : type.section(QLatin1Char('/'), 0, 0);
    if (kind.isEmpty()) {
        const QString path = QUrl(url).path().toLower();
        if (path.endsWith(QLatin1String(".png")) || path.endsWith(QLatin1String(".jpg")))
            kind = QStringLiteral("image");
        else if (path.endsWith(QLatin1String(".mp3")) || path.endsWith(QLatin1String(".ogg")))
            kind = QStringLiteral("audio");
        else if (path.endsWith(QLatin1String(".mp4")) || path.endsWith(QLatin1String(".webm")))
            kind = QStringLiteral("video");
    }
    QVariantMap answer { { QStringLiteral("type"), QStringLiteral("tranend") }, { QStringLiteral("id"), tId },
        { QStringLiteral("value"), value } };
    // Other kinds get neither kind nor source, so the page learns the headers alone.
    if (kind == QLatin1String("image") || kind == QLatin1String("audio") || kind == QLatin1String("video")) {
        answer.insert(QStringLiteral("kind"), kind);
        answer.insert(QStringLiteral("source"), url);
    }
    // Answered later, as the program answers once its request finished.
    QTimer::singleShot(0, this, [this, answer] { emit newMessage(answer); });
}

void StubSession::record(const QString &name, const QStringList &arguments)
{
    // Arguments are joined without escaping: react with "k1" and "+1" is stored as "react:k1:+1".
    // An argument with a colon of its own cannot be split off again, so compare whole entries.
    calls.append(name + QLatin1Char(':') + arguments.join(QLatin1Char(':')));
}
