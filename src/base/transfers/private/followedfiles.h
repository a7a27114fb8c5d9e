#pragma once

#include "transferinfo.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace XMPP::Jingle::FileTransfer {
class Application;
}

// The Jingle files of one account the user sends or accepted, from then until they are
// dismissed: how far each came and how it ended, told as it happens.
class FollowedFiles : public QObject {
    Q_OBJECT

public:
    using FileContent = XMPP::Jingle::FileTransfer::Application;

    explicit FollowedFiles(QObject *parent = nullptr);
    ~FollowedFiles() override;

    // The content's file goes to or comes from path; its id. owner is what answers for a
    // received file's offer, when there is one.
    int follow(FileContent *content, TransferInfo::Direction direction, const QString &path, QObject *owner);
    // What became of a received file once its content ended: the name it took, or why not.
    void settled(const FileContent *content, bool whole, const QString &path, const QString &error);
    // The file could not be read or written.
    void failed(const FileContent *content, const QString &error);

    QList<TransferInfo> list() const;
    TransferInfo info(int id) const;
    bool cancel(int id);
    void dismiss(int id);

signals:
    void started(const TransferInfo &transfer);
    void progressed(int id, qint64 bytes);
    void ended(const TransferInfo &transfer);

private:
    struct Entry {
        TransferInfo info;
        QPointer<FileContent> content;
        QPointer<QObject> owner;
        // Set for a received file once what became of it is known.
        bool settled = false;
        bool whole = false;
        QString settledError;
        // Forgotten as soon as it ends.
        bool dismissed = false;
    };

    void contentFinished(int id);
    void end(int id);
    void end(Entry &entry, TransferInfo::State state, const QString &error);

    QHash<int, Entry> entries_;
    QList<int> order_;
    QHash<const FileContent *, int> byContent_;
    int nextId_ = 1;
};
