#pragma once

#include "multifiletransferitem.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

#include <functional>
#include <memory>
#include <optional>

// The rows of a multi-file transfer: one per file, then an optional row for adding
// files. Item changes reach the views at most once per refresh interval.
class MultiFileTransferModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        FullSizeKnownRole = Qt::UserRole,
        FullSizeRole,
        CurrentSizeRole,
        SpeedRole,
        DescriptionRole,
        DirectionRole,
        StateRole,
        TimeRemainingRole,
        ErrorStringRole,
        RejectFileRole,
        DeleteFileRole,
        OpenDirRole,
        OpenFileRole
    };

    explicit MultiFileTransferModel(QObject *parent = nullptr);
    ~MultiFileTransferModel() override;

    MultiFileTransferItem *addTransfer(
        MultiFileTransferItem::Direction direction, const QString &fileName, std::optional<quint64> fullSize);
    void setAddEnabled(bool enabled);
    bool isAddEnabled() const;
    void forEachItem(const std::function<void(MultiFileTransferItem *)> &callback) const;
    int itemCount() const;
    MultiFileTransferItem *item(int row) const;

    // The batching interval, 1000 ms unless a test shortens it; the clock goes to every
    // item for its speed samples.
    void setRefreshInterval(int msec);
    int refreshInterval() const;
    void setClock(const MultiFileTransferItem::Clock &clock);

    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    class Private;
    std::unique_ptr<Private> d;
};
