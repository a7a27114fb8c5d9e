/*
 * Declares the record behind one row of the transfer list. Setters feed it from the transfer side,
 * and updated() tells the model that the row needs a refresh. The request signals run the other
 * way: the model emits them on the item for a user's choice, and whoever runs the transfer has to
 * connect to them.
 */
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QIcon>

#include <functional>
#include <memory>
#include <optional>

namespace XMPP::Jingle {
class Reason;
namespace FileTransfer {
class Application;
}
} // namespace XMPP::Jingle

// One file of a multi-file list: its direction, sizes, progress, speed and state.
class MultiFileTransferItem : public QObject {
    Q_OBJECT

public:
    enum Direction { Incoming = 0, Outgoing = 1 };
    // Travels as a plain int through the model's StateRole. AddTemplate is what the model reports
    // for its extra add row, which has no item behind it.
    enum State { AddTemplate = 0, Pending = 1, Active = 2, Failed = 3, Done = 4 };
    Q_ENUM(State)

    // Milliseconds of a monotonic clock; tests give their own.
    using Clock = std::function<qint64()>;

    MultiFileTransferItem(
        Direction direction, const QString &fileName, std::optional<quint64> fullSize, QObject *parent = nullptr);
    ~MultiFileTransferItem() override;

    QString fileName() const;
    QString description() const;
    QString filePath() const;
    // Empty when the size is unknown, which differs from a known size of 0.
    std::optional<quint64> fullSize() const;
    quint64 currentSize() const;
    quint32 speed() const;
    quint32 timeRemaining() const;
    Direction direction() const;
    State state() const;
    QString stateText() const;
    QIcon thumbnail() const;
    QString toolTipText() const;

    void setDescription(const QString &description);
    void setThumbnail(const QIcon &thumbnail);
    void setFilePath(const QString &path);
    void setLogText(const QString &text);
    void setOffset(quint64 offset);
    void setState(State state, const QString &text = QString());
    void updateFromApplication(XMPP::Jingle::FileTransfer::Application *application);
    // Failed, with the reason its session or content ended with, in words.
    void setFailed(const XMPP::Jingle::Reason &reason);
    void updateStats();
    void setClock(const Clock &clock);

public slots:
    void setCurrentSize(qulonglong newCurrentSize);

signals:
    void descriptionChanged();
    void rejectRequested();
    void deleteFileRequested();
    void openDirRequested();
    void openFileRequested();
    void aboutToBeDeleted();
    void updated();

private:
    QString failureText(const XMPP::Jingle::Reason &reason) const;

    class Private;
    // Private is incomplete here, so the destructor has to be defined in the source file, where
    // its type is complete.
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(MultiFileTransferItem *)
