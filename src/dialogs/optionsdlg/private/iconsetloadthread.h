#pragma once

#include "iconset.h"

#include <QtCore/QEvent>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <optional>

class QObject;

// Loads the installed iconsets of one kind off the GUI thread and posts each to its page.
// It never touches widgets or options; when done it posts its own disposal to the
// application object, so the page never waits for it.
class IconsetLoadThread : public QThread {
public:
    IconsetLoadThread(QObject *page, const QString &subdir);

    // Called on the GUI thread; nothing is posted to the page afterwards.
    void cancel();

    QStringList loaded;
    bool loadKdeEmoticons = false;

protected:
    void run() override;

private:
    bool isCancelled() const;
    // Posts under the loader lock so a page that has cancelled receives nothing more.
    void postUnlessCancelled(QObject *receiver, QEvent *event);

    bool cancelled = false;
    QObject *page;
    QString subdir;
    QStringList failed;
};

class IconsetLoadEvent : public QEvent {
public:
    static constexpr QEvent::Type eventType = QEvent::Type(QEvent::User);

    IconsetLoadEvent(IconsetLoadThread *thread, const std::optional<Iconset> &iconset);

    IconsetLoadThread *thread;
    std::optional<Iconset> iconset;
};

// Posted before any iconset: how many sources the load will report.
class IconsetCountEvent : public QEvent {
public:
    static constexpr QEvent::Type eventType = QEvent::Type(QEvent::User + 3);

    IconsetCountEvent(IconsetLoadThread *thread, int expected);

    IconsetLoadThread *thread;
    int expected;
};

class IconsetFinishEvent : public QEvent {
public:
    static constexpr QEvent::Type eventType = QEvent::Type(QEvent::User + 1);

    IconsetFinishEvent();
};

// Delivered to the application object, which takes no notice; its destruction, on the
// GUI thread, collects the thread. The thread posts it as its very last act, so the wait
// only covers the return from run().
class IconsetLoadThreadDestroyEvent : public QEvent {
public:
    static constexpr QEvent::Type eventType = QEvent::Type(QEvent::User + 2);

    explicit IconsetLoadThreadDestroyEvent(IconsetLoadThread *thread);
    ~IconsetLoadThreadDestroyEvent() override;

private:
    IconsetLoadThread *thread;
};

// The number of sources a load of this kind folder will report beside the skipped ids.
int countIconsetSources(const QString &subdir, QStringList skip);
int countKdeEmoticonThemes(QStringList skip);
