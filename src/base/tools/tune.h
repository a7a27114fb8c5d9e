/*
 * A plain value that tune controllers hand round; it is declared to the meta-type system so that a
 * QVariant can hold it.
 */
#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>

// One playing tune, as a tune controller reports it.
class Tune {
public:
    QString title;
    QString artist;
    QString album;
    QString track;
    QString url;
    quint32 time = 0;

    // Null stands for nothing playing; one field set, even only the time, makes it a tune.
    bool isNull() const
    {
        return title.isEmpty() && artist.isEmpty() && album.isEmpty() && track.isEmpty() && url.isEmpty() && time == 0;
    }

    friend bool operator==(const Tune &a, const Tune &b)
    {
        return a.title == b.title && a.artist == b.artist && a.album == b.album && a.track == b.track && a.url == b.url
            && a.time == b.time;
    }
    friend bool operator!=(const Tune &a, const Tune &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(Tune)
