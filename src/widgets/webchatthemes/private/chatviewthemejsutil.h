#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class ChatViewThemePrivate;
class QTimer;

// The page object "srvUtil": options, colours, dates, status names and the theme's cache
// for page script, and one report of the options changed in each pass of the event loop.
class ChatViewThemeJSUtil : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString kivDefaultAvatarUrl MEMBER kivDefaultAvatarUrl CONSTANT)

public:
    ChatViewThemeJSUtil(ChatViewThemePrivate *theme, QObject *parent = nullptr);

    // Whether page script may read the option: only the look and behaviour of the UI.
    static bool isReadableOption(const QString &key);

signals:
    void optionsChanged(const QStringList &options);

public slots:
    QVariantMap loadFromCacheMulti(const QVariantList &items);
    QVariant cache(const QString &name) const;
    QString kivOption(const QString &option);
    QString kivOptions(const QStringList &options);
    QString colorOption(const QString &option) const;
    QString formatDate(const QDateTime &dt, const QString &format) const;
    QString strftime(const QDateTime &dt, const QString &format) const;
    void console(const QString &text) const;
    QString status2text(int status) const;
    QString hex2rgba(const QString &hex, float opacity);

private slots:
    void optionsChanged(const QString &option);
    void sendOptionsChanges();

private:
    QVariant optionValue(const QString &option);

    ChatViewThemePrivate *theme;
    QString kivDefaultAvatarUrl;
    QStringList changedOptions;
    QTimer *optionsTimer;
    // Refused keys are logged once each.
    QSet<QString> refusedLogged;
};
