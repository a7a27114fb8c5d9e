#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>
#include <QtCore/QStringList>

class OptionsTree;

// Shows an option tree in item views: as a tree of dotted-name components, or flat with one
// row per option. Computes every answer from the tree and follows its change signals.
class OptionsTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit OptionsTreeModel(OptionsTree *tree, QObject *parent = nullptr);
    ~OptionsTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QString optionName(const QModelIndex &index) const;

public slots:
    bool setFlat(bool flat);

    void optionChanged(const QString &option);
    void optionAboutToBeInserted(const QString &option);
    void optionInserted(const QString &option);
    void optionAboutToBeRemoved(const QString &option);
    void optionRemoved(const QString &option);

private:
    enum Column { NameColumn, TypeColumn, ValueColumn, CommentColumn, ColumnCount };

    static QString parentOptionName(const QString &name);
    const QStringList &flatNameList() const;
    QStringList sortedChildren(const QString &parentName) const;
    bool nodeOrValueExists(const QString &name) const;
    bool storeWouldBeRefused(const QString &name) const;
    quintptr idForName(const QString &name) const;
    QModelIndex optionIndex(const QString &name, int column = 0) const;

    OptionsTree *tree_;
    bool flat_ = false;
    mutable QHash<quintptr, QString> idToName_;
    mutable QHash<QString, quintptr> nameToId_;
    mutable quintptr nextId_ = 0;
    mutable QStringList flatList_;
    QList<bool> removalStack_;
    QList<bool> insertionStack_;
    QString pendingFlatInsertion_;
    // A removed name that still counts as a row while its removal is being announced.
    QString ghostName_;
};
