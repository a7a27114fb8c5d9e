#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QTextCharFormat>

class QAbstractScrollArea;

// Opens the media of interactive message elements, such as shared files for players.
class ITEMediaOpener {
public:
    virtual ~ITEMediaOpener() = default;
};

// The interactive elements of one object type in a text view's document.
class InteractiveText : public QObject {
    Q_OBJECT

public:
    InteractiveText(QAbstractScrollArea *view, int objectType);

    QAbstractScrollArea *view() const;
    int objectType() const;
    // A new id for an element of this text.
    quint32 nextId();

private:
    QAbstractScrollArea *textView;
    int type;
    quint32 lastId = 0;
};

// The inline audio players of an interactive text.
class ITEAudioController : public QObject {
    Q_OBJECT

public:
    ITEAudioController(InteractiveText *text, QObject *viewport);

    // Rich-text views also play the sound of ".mp4" links.
    void setMp4Audio(bool enabled);
    bool mp4Audio() const;
    QTextCharFormat playerFormat(const QUrl &url, ITEMediaOpener *mediaOpener);

private:
    InteractiveText *text;
    bool mp4 = false;
};

Q_DECLARE_METATYPE(ITEMediaOpener *)
