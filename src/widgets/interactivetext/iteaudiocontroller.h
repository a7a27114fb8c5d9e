#pragma once

#include "interactivetext.h"
#include "itemediaopener.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QTextCharFormat>

class QIODevice;
class QNetworkAccessManager;

// Audio notes inside rich text: a box with a play/pause button, the recording's amplitude
// histogram and a progress bar that seeks on a click. A media player exists only while an
// element plays or is paused.
class ITEAudioController : public InteractiveTextElementController {
    Q_OBJECT

public:
    // The element's properties, counted from the toolkit's first user property.
    enum Property {
        ElementId = QTextFormat::UserProperty,
        Source,
        Opener,
        Progress,
        Flags,
        AmplitudeState,
        Amplitudes,
        // True while the side file may be fetched only after the user played the note.
        FetchAfterPlay,
    };
    enum Flag { Playing = 1, OverPlayButton = 2, OverProgress = 4 };
    // Failed: the side file was refused or could not be fetched; it is not asked for again.
    enum AmplitudeStateValue { AmplitudesNone = 0, AmplitudesLoading = 1, AmplitudesDone = 2, AmplitudesFailed = 3 };
    enum class Fetch { Automatically, AfterPlay };

    // Remote side files bigger than this are refused.
    static constexpr qint64 maximumSideFileSize = 64 * 1024;
    // Notes from the network bigger than this are not played; a note of two minutes takes
    // about one MiB.
    static constexpr qint64 maximumNoteSize = 16 * 1024 * 1024;

    ITEAudioController(InteractiveText *interactiveText, QObject *parent);
    ~ITEAudioController() override;

    // The format of a new element. Notes of senders the user does not know fetch their
    // side file only once the user played them.
    QTextCharFormat makeFormat(const QUrl &url, ITEMediaOpener *opener, Fetch fetch = Fetch::Automatically);

    void setAutoFetchAmplitudes(bool enabled);
    bool autoFetchAmplitudes() const;
    // Hosts (and their subdomains) that notes and side files may come from although they
    // are on loopback or a private network: the upload service of the account's own server.
    void setTrustedHosts(const QStringList &hosts);
    QStringList trustedHosts() const;
    // Notes and side files on the web come through the program's HTTP client, which goes
    // through its proxy; without one the controller has a client of its own.
    void setNetworkAccessManager(QNetworkAccessManager *network);

    // A side file: unsigned decimal values separated by ",", each divided by 256, capped at
    // 1; a part that is no number counts as 0.
    static QList<float> parseAmplitudes(QIODevice *device);
    // A fetched side file: only values 0 to 255, and nothing else; empty when refused.
    static QList<float> parseRemoteAmplitudes(const QByteArray &body);
    // "AMPLDIAGSTART", a separator, values separated by ",", a separator, "AMPLDIAGEND";
    // empty when the comment holds none.
    static QList<float> parseAmplitudeComment(const QString &comment);

    QCursor cursor() override;
    void draw(QPainter *painter, const QRectF &rect, int posInDocument, const QTextFormat &format) override;
    bool mouseEvent(const Event &event, const QRect &rect, QTextCursor &selected) override;
    void hide(QTextCursor &selected) override;
    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;

private:
    class Private;
    Private *d;
};
