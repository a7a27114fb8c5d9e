/*
 * Gives the scripts of chat pages their access to option values, colors, cached theme data and
 * date formatting. optionValue and the change notices share one key check, so a page hears only
 * about options it could also read. Changed keys gather in changedOptions and leave as one signal
 * when the timer fires. Results go back as JavaScript text, plain strings or variants.
 */
#include "chatviewthemejsutil.h"

#include "chatviewcon.h"
#include "chatviewtheme_p.h"
#include "coloropt.h"
#include "kivoptions.h"
#include "statustype.h"

#include <QtCore/QTimer>
#include <QtGui/QColor>

#include <ctime>

ChatViewThemeJSUtil::ChatViewThemeJSUtil(ChatViewThemePrivate *theme, QObject *parent)
    : QObject(parent)
    , theme(theme)
    , kivDefaultAvatarUrl(QStringLiteral("kiv/avatar/default.png"))
    , optionsTimer(new QTimer(this))
{
    // An interval of 0 fires once control is back in the event loop, so options changed in one go
    // reach the page as a single list.
    optionsTimer->setSingleShot(true);
    optionsTimer->setInterval(0);
    connect(optionsTimer, &QTimer::timeout, this, &ChatViewThemeJSUtil::sendOptionsChanges);
    // optionsChanged names both this slot, which takes one key, and the signal that takes the
    // whole list, so the overload has to be spelled out.
    connect(KivOptions::instance(), &OptionsTree::optionChanged, this,
        qOverload<const QString &>(&ChatViewThemeJSUtil::optionsChanged));
}

bool ChatViewThemeJSUtil::isReadableOption(const QString &key)
{
    return key.startsWith(QLatin1String("options.ui."));
}

QVariantMap ChatViewThemeJSUtil::loadFromCacheMulti(const QVariantList &items)
{
    QVariantMap result;
    for (const QVariant &item : items) {
        const QString name = item.toString();
        // A name without a cache entry still gets a key, with an invalid value.
        result.insert(name, theme->cache.value(name));
    }
    return result;
}

QVariant ChatViewThemeJSUtil::cache(const QString &name) const
{
    return theme->cache.value(name);
}

QVariant ChatViewThemeJSUtil::optionValue(const QString &option)
{
    if (!isReadableOption(option)) {
        // Pages are theme code: account settings and anything else outside the UI's
        // look stay with the program.
        if (!refusedLogged.contains(option)) {
            // One warning per refused key, so a page that keeps asking does not fill the log.
            refusedLogged.insert(option);
            qWarning("Chat page asked for option %s, which pages may not read", qPrintable(option));
        }
        return QVariant();
    }
    return KivOptions::instance()->getOption(option);
}

QString ChatViewThemeJSUtil::kivOption(const QString &option)
{
    const QVariant value = optionValue(option);
    return value.isValid() ? variantToJS(value) : QString();
}

QString ChatViewThemeJSUtil::kivOptions(const QStringList &options)
{
    QVariantList values;
    for (const QString &option : options)
        values.append(optionValue(option));
    // Refused options stay in the list as invalid values, so position n of the answer belongs to
    // name n of the request.
    return variantToJS(values);
}

QString ChatViewThemeJSUtil::colorOption(const QString &option) const
{
    return variantToJS(QVariant(ColorOpt::instance()->color(option).name()));
}

QString ChatViewThemeJSUtil::formatDate(const QDateTime &dt, const QString &format) const
{
    return dt.toLocalTime().toString(format);
}

QString ChatViewThemeJSUtil::strftime(const QDateTime &dt, const QString &format) const
{
    const time_t seconds = time_t(dt.toSecsSinceEpoch());
    struct tm local { };
    if (!localtime_r(&seconds, &local))
        return QString();
    char buffer[256];
    const size_t length = std::strftime(buffer, sizeof buffer, format.toLocal8Bit().constData(), &local);
    // strftime returns 0 when the text and its terminator do not fit in the 256 bytes; the buffer
    // is then unspecified and must not be read.
    if (length == 0)
        return QString();
    return QString::fromLocal8Bit(buffer, qsizetype(length));
}

void ChatViewThemeJSUtil::console(const QString &text) const
{
    qDebug("%s", qPrintable(text));
}

QString ChatViewThemeJSUtil::status2text(int status) const
{
    return statusName(status);
}

QString ChatViewThemeJSUtil::hex2rgba(const QString &hex, float opacity)
{
    QColor color(QLatin1Char('#') + hex);
    color.setAlphaF(opacity);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

void ChatViewThemeJSUtil::optionsChanged(const QString &option)
{
    if (!isReadableOption(option))
        return;
    changedOptions.append(option);
    optionsTimer->start();
}

void ChatViewThemeJSUtil::sendOptionsChanges()
{
    emit optionsChanged(changedOptions);
    changedOptions.clear();
}
