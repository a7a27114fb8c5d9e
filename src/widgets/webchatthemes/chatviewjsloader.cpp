/*
 * Receives the calls of a theme's script while its loading page reads the theme, and later while
 * it makes the HTML of single sessions. Most methods store what the script reports in
 * ChatViewThemePrivate or read files for it; a load ends with finishThemeLoading or
 * errorThemeLoading, which both go through finishLoading. For session pages, serveSessionRequest
 * registers the session here, the script may ask for its properties, and setSessionHtml hands the
 * result back as a signal.
 */
#include "chatviewjsloader.h"

#include "chatviewcon.h"
#include "chatviewtheme_p.h"
#include "chatviewthemeprovider.h"
#include "chatviewthemesession.h"
#include "kivthememanager_p.h"

#include <QtCore/QFile>

#include <memory>
#include <type_traits>

ChatViewJSLoader::ChatViewJSLoader(ChatViewThemePrivate *theme, QObject *parent)
    : QObject(parent)
    , theme(theme)
{
}

QString ChatViewJSLoader::themeId() const
{
    return theme->id;
}

bool ChatViewJSLoader::isMuc() const
{
    return theme->isMuc();
}

QString ChatViewJSLoader::serverUrl() const
{
    return ChatViewCon::instance() ? ChatViewCon::instance()->serverUrl().toString() : QString();
}

void ChatViewJSLoader::registerSession(ChatViewThemeSession *session)
{
    sessions.insert(session->sessionId(), session);
}

void ChatViewJSLoader::unregisterSession(const QString &sessionId)
{
    sessions.remove(sessionId);
}

void ChatViewJSLoader::setMetaData(const QVariantMap &map)
{
    // A key the theme's script leaves out, or empty, keeps what was read before.
    const auto keepGiven = [&map](const char *key, auto &field) {
        // The member's own type picks the conversion, so that type needs an isEmpty().
        const auto value = map.value(QLatin1String(key)).value<std::decay_t<decltype(field)>>();
        if (!value.isEmpty())
            field = value;
    };
    keepGiven("name", theme->name);
    keepGiven("description", theme->description);
    keepGiven("version", theme->version);
    keepGiven("url", theme->homeUrl);
    keepGiven("authors", theme->authors);
    keepGiven("features", theme->features);
    const QStringList styles = map.value(QStringLiteral("stylesList")).toStringList();
    if (styles.isEmpty())
        return;
    theme->styles = styles;
    // A style asked for in load() stays. Otherwise the provider's current style is taken if the
    // theme lists it, else the first: with light and dark listed, "dark" gives dark, while "blue"
    // or no provider gives light.
    if (theme->style.isEmpty()) {
        const QString candidate = theme->provider ? theme->provider->current().style() : QString();
        theme->style = styles.contains(candidate) ? candidate : styles.first();
    }
}

void ChatViewJSLoader::finishThemeLoading()
{
    theme->finishLoading(true);
}

void ChatViewJSLoader::errorThemeLoading(const QString &error)
{
    qDebug("%s theme failed to load: %s", qPrintable(theme->id), qPrintable(error));
    theme->finishLoading(false);
}

void ChatViewJSLoader::setHtml(const QString &html)
{
    // Served as the page of each session, unless setPrepareSessionHtml has the script make one per
    // session.
    theme->html = html;
}

void ChatViewJSLoader::setHttpResourcePath(const QString &relPath)
{
    theme->httpRelPath = relPath;
}

void ChatViewJSLoader::toCache(const QString &name, const QVariant &value)
{
    theme->cache.insert(name, value);
}

void ChatViewJSLoader::saveFilesToCache(const QVariantMap &map)
{
    // The map goes from cache key to file name; a file that is not found leaves its key's old
    // entry alone.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool found = false;
        const QByteArray data = theme->packageFile(it.value().toString(), &found);
        if (found)
            theme->cache.insert(it.key(), QString::fromUtf8(data));
    }
}

QVariantMap ChatViewJSLoader::sessionProperties(const QString &sessionId, const QVariantList &props)
{
    QVariantMap result;
    ChatViewThemeSession *session = sessions.value(sessionId);
    if (!session)
        return result;
    for (const QVariant &prop : props) {
        const QString name = prop.toString();
        // A name the session does not have still gets an entry, with an invalid value.
        result.insert(name, session->property(name.toUtf8().constData()));
    }
    return result;
}

void ChatViewJSLoader::setCaseInsensitiveFS(bool state)
{
    theme->caseInsensitive = state;
}

void ChatViewJSLoader::setPrepareSessionHtml(bool enabled)
{
    theme->prepareSessionHtml = enabled;
}

void ChatViewJSLoader::setSessionHtml(const QString &sessionId, const QString &html)
{
    // The waiting request listens for this signal, picks out its own id and then unregisters the
    // session; an id without a waiting request is ignored.
    emit sessionHtmlReady(sessionId, html);
}

QVariantMap ChatViewJSLoader::checkFilesExist(const QStringList &files, const QString &baseDir)
{
    QVariantMap result;
    for (const QString &file : files) {
        const QString name = baseDir.isEmpty() ? file : baseDir + QLatin1Char('/') + file;
        bool found = false;
        theme->packageFile(name, &found);
        // The key is the name as the script gave it: "a.css" with the base "css" is looked up as
        // "css/a.css" and reported as "a.css".
        result.insert(file, found);
    }
    return result;
}

QString ChatViewJSLoader::getFileContents(const QString &name) const
{
    return QString::fromUtf8(theme->packageFile(name));
}

QString ChatViewJSLoader::getFileContentsFromAdapterDir(const QString &name) const
{
    // Reads from the adapter's folder, not from the theme's package: for the id "kind/name" that
    // folder is "chatview/kind/".
    const QString relative = QLatin1String("chatview/") + theme->type() + QLatin1Char('/') + name;
    const QString path = KivThemeManager::Private::themePath(relative);
    if (path.isEmpty()) {
        qDebug("%s is not found", qPrintable(relative));
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("Failed to open file %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

void ChatViewJSLoader::setTransparent()
{
    theme->transparentBackground = true;
}

QStringList ChatViewJSLoader::listFiles() const
{
    // The loader is this method's to delete, and a null one gives an empty list.
    const std::unique_ptr<Theme::ResourceLoader> loader(theme->resourceLoader());
    return loader ? loader->listFiles() : QStringList();
}
