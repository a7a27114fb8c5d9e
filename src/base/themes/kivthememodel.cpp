/*
 * Fills a list with a row for each of a provider's themes that loads, and lets a view choose the
 * current one. load takes one of two paths: Loader::asyncLoad with a callback for each theme, or a
 * QtConcurrent run whose results arrive through the future watcher. Both turn a Theme into a
 * ThemeItemInfo with fillInfo and end in appendRow. From then on data and themeRow work on these
 * stored copies, not on the themes.
 */
#include "kivthememodel.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivthemeprovider.h"
#include "theme.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QIcon>

#include <functional>

// Loads the themes of the model's provider. The asynchronous loads run on the GUI thread;
// the threaded run maps ids on pool threads through a copy of the loader.
class KivThemeModel::Loader {
public:
    Loader(KivThemeProvider *provider, QObject *owner)
        : provider(provider)
        , owner(owner)
    {
    }

    void asyncLoad(const QString &id, const QString &style, const std::function<void(const ThemeItemInfo &)> &callback)
    {
        Theme theme = provider->theme(id);
        themes.insert(id, theme);
        if (theme.isValid()) {
            // A theme may answer after the model and this loader are gone; the guard
            // turns such an answer away.
            QPointer<QObject> guard(owner);
            Loader *self = this;
            // The captured theme is a handle on the shared data, so once the callback runs it
            // shows what the load has filled in.
            const bool started = theme.load(style, [guard, self, theme, callback](bool success) {
                if (!guard)
                    return;
                qDebug("%s theme loading status: %s", QFile::encodeName(theme.id()).constData(),
                    success ? "success" : "failure");
                // A fresh info is not valid, so a failed load still answers, with an entry that
                // the model leaves out.
                ThemeItemInfo info;
                if (success)
                    self->fillInfo(info, theme);
                callback(info);
            });
            // Once load has answered true, the callback is its duty. It is never run after false,
            // so the call below cannot become a second answer.
            if (started)
                return;
        }
        callback(ThemeItemInfo());
    }

    // Runs on a pool thread, once for each id. The theme handle is local and the themes map stays
    // untouched, so parallel calls share no loader state that changes.
    ThemeItemInfo operator()(const QString &id) const
    {
        ThemeItemInfo info;
        info.id = id;
        Theme theme = provider->theme(id);
        if (theme.load(QString()))
            fillInfo(info, theme);
        qDebug("%s theme loading status: %s", QFile::encodeName(theme.id()).constData(),
            info.isValid ? "success" : "failure");
        return info;
    }

    // Copies everything a row shows, so the row does not need the theme afterwards. isCurrent is a
    // snapshot of this moment; setData renews it.
    void fillInfo(ThemeItemInfo &info, const Theme &theme) const
    {
        info.id = theme.id();
        info.title = theme.title();
        info.version = theme.version();
        info.description = theme.description();
        info.authors = theme.authors();
        info.creation = theme.creation();
        info.homeUrl = theme.homeUrl();
        info.features = theme.features();
        info.styles = theme.styles();
        info.style = theme.style();
        info.hasPreview = theme.hasPreview();
        info.isValid = true;
        info.isCurrent = provider->current().id() == info.id;
    }

    // Keeps each theme alive while its asynchronous load runs.
    QMap<QString, Theme> themes;
    KivThemeProvider *provider;
    // Only the GUI thread's loader reads it.
    QObject *owner;
};

KivThemeModel::KivThemeModel(KivThemeProvider *provider, QObject *parent)
    : QAbstractListModel(parent)
    , provider(provider)
    , cleanupTimer(new QTimer(this))
{
    cleanupTimer->setSingleShot(true);
    cleanupTimer->setInterval(2000);
    connect(cleanupTimer, &QTimer::timeout, this, [this]() {
        if (loader)
            loader->themes.clear();
    });
    // Connected here, before load gives the watcher its future, so that no result is announced
    // without a listener.
    connect(&themesFutureWatcher, &QFutureWatcher<ThemeItemInfo>::resultReadyAt, this,
        &KivThemeModel::onThreadedResultReadyAt);
    connect(&themesFutureWatcher, &QFutureWatcher<ThemeItemInfo>::finished, this, &KivThemeModel::loadComplete);
}

KivThemeModel::~KivThemeModel()
{
    // The threaded run reads the provider, which may go right after the model: the ids not
    // begun are dropped and the ones under way end here.
    themesFutureWatcher.disconnect(this);
    // Cancelling first keeps the wait short, as only calls already begun have to end. A model that
    // never started a threaded run has an empty future, and the wait returns at once.
    themesFuture.cancel();
    themesFuture.waitForFinished();
    delete loader;
}

void KivThemeModel::setCleanupInterval(int ms)
{
    cleanupTimer->setInterval(ms);
}

int KivThemeModel::rowCount(const QModelIndex &parent) const
{
    // A list: no row has children.
    return parent.isValid() ? 0 : int(themesInfo.size());
}

QVariant KivThemeModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes of another model, rows out of range and indexes with a parent, so the
    // at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const ThemeItemInfo &info = themesInfo.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return info.title;
    case Qt::DecorationRole: {
        // Ids have the form kind/name: "chat/plain" gives the kind "chat" and the icon name
        // "clients/chat".
        const QString kind = info.id.section(QLatin1Char('/'), 0, 0);
        const KivIcon *icon = IconsetFactory::iconPtr(QLatin1String("clients/") + kind);
        return icon ? QVariant(icon->icon()) : QVariant();
    }
    case Qt::ToolTipRole: {
        const QString tip = toolTip(info);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case IdRole:
        return info.id;
    case HasPreviewRole:
        return info.hasPreview;
    case IsCurrentRole:
        return info.isCurrent;
    case StyleRole:
        return info.style;
    case StylesRole:
        return info.styles;
    default:
        return QVariant();
    }
}

bool KivThemeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != IsCurrentRole || !provider
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const QString id = themesInfo.at(index.row()).id;
    provider->setCurrentTheme(id, value.toString());
    // The rows follow the choice, so a view reading the role afterwards sees it.
    for (ThemeItemInfo &info : themesInfo)
        info.isCurrent = info.id == id;
    // The row that was current changes as well as the chosen one, so the whole list is announced,
    // rows 0 to 4 for five themes. It cannot be empty here, as the index was valid.
    emit dataChanged(this->index(0), this->index(int(themesInfo.size()) - 1), { IsCurrentRole });
    return true;
}

int KivThemeModel::themeRow(const QString &id) const
{
    for (int row = 0; row < themesInfo.size(); ++row) {
        if (themesInfo.at(row).id == id)
            return row;
    }
    // Also the answer for a theme that failed to load or has not answered yet, since only loaded
    // themes have rows.
    return -1;
}

void KivThemeModel::load()
{
    // One run per model: answers of a run refer to its loader.
    if (!provider || loader)
        return;
    loader = new Loader(provider, this);
    if (provider->threadedLoading()) {
        const QStringList ids = provider->themeIds();
        // The run gets its own copy of the loader, made while the themes map is still empty.
        themesFuture = QtConcurrent::mapped(QThreadPool::globalInstance(), ids, Loader(*loader));
        themesFutureWatcher.setFuture(themesFuture);
        return;
    }
    const QStringList ids = provider->themeIds();
    qDebug() << "Theme ids:" << ids;
    const Theme current = provider->current();
    for (const QString &id : ids) {
        // Only the current theme is loaded in the style chosen for it; the others are given no
        // style name.
        const QString style = current.isValid() && current.id() == id ? current.style() : QString();
        // The callback may run before asyncLoad returns, so rows can appear while this loop is
        // still going.
        loader->asyncLoad(id, style, [this](const ThemeItemInfo &info) {
            if (info.isValid)
                appendRow(info);
            // Each answer, failed ones too, restarts the single-shot timer. With 2000 ms and
            // answers at 0, 1.5 and 3 seconds, the themes are released at 5 seconds.
            cleanupTimer->start();
        });
    }
}

// The index is the place in the id list, not a row. Results may come in any order and failed ones
// are skipped: if index 2 is ready first, it becomes row 0.
void KivThemeModel::onThreadedResultReadyAt(int index)
{
    const ThemeItemInfo info = themesFuture.resultAt(index);
    if (info.isValid)
        appendRow(info);
}

// Reached through the watcher's finished signal, so only a threaded run logs this.
void KivThemeModel::loadComplete()
{
    qDebug("Themes loading finished");
}

void KivThemeModel::appendRow(const ThemeItemInfo &info)
{
    const int row = int(themesInfo.size());
    // Views must hear of the new row before the list grows. The new row's number is the old size,
    // so the first theme gets row 0.
    beginInsertRows(QModelIndex(), row, row);
    themesInfo.append(info);
    endInsertRows();
}

QString KivThemeModel::toolTip(const ThemeItemInfo &info) const
{
    // Every text comes from the theme's own files, so all of it is escaped.
    QStringList parts;
    // The description brings a line break of its own and the join adds another, which leaves an
    // empty line below it.
    if (!info.description.isEmpty())
        parts << info.description.toHtmlEscaped() + QLatin1String("<br>");
    if (!info.version.isEmpty())
        parts << QLatin1String("<b>") + tr("Version") + QLatin1String(":</b> ") + info.version.toHtmlEscaped();
    if (!info.authors.isEmpty()) {
        parts << QLatin1String("<b>") + tr("Authors") + QLatin1String(":</b>");
        for (const QString &author : info.authors)
            parts << QLatin1String("&nbsp;&nbsp;") + author.toHtmlEscaped();
    }
    if (!info.creation.isEmpty())
        parts << QLatin1String("<b>") + tr("Released on") + QLatin1String(":</b> ") + info.creation.toHtmlEscaped();
    if (!info.homeUrl.isEmpty()) {
        // Only web pages are linked: a theme must not offer file: or script links.
        const QUrl url(info.homeUrl, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            const QString escaped = info.homeUrl.toHtmlEscaped();
            // Both values go into one arg call, which replaces the markers in a single pass. With
            // chained calls a "%2F" inside the address would itself be taken for the marker %2.
            parts << QLatin1String("<b>") + tr("Home")
                    + QStringLiteral(":</b> <a href=\"%1\">%2</a>").arg(escaped, escaped);
        }
    }
    // A theme with nothing but a title ends here, and data then reports no tool tip.
    if (parts.isEmpty())
        return QString();
    return QLatin1String("<html><body>") + parts.join(QLatin1String("<br>")) + QLatin1String("</body></html>");
}
