#include "optionstreemodel.h"

#include "optionstree.h"

#include <algorithm>

OptionsTreeModel::OptionsTreeModel(OptionsTree *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , tree_(tree)
{
    connect(tree_, &OptionsTree::optionChanged, this, &OptionsTreeModel::optionChanged);
    connect(tree_, &OptionsTree::optionAboutToBeInserted, this, &OptionsTreeModel::optionAboutToBeInserted);
    connect(tree_, &OptionsTree::optionInserted, this, &OptionsTreeModel::optionInserted);
    connect(tree_, &OptionsTree::optionAboutToBeRemoved, this, &OptionsTreeModel::optionAboutToBeRemoved);
    connect(tree_, &OptionsTree::optionRemoved, this, &OptionsTreeModel::optionRemoved);
}

OptionsTreeModel::~OptionsTreeModel() = default;

QString OptionsTreeModel::parentOptionName(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.left(dot);
}

const QStringList &OptionsTreeModel::flatNameList() const
{
    if (flatList_.isEmpty()) {
        flatList_ = tree_->childOptionNames(QString(), false, false);
        std::sort(flatList_.begin(), flatList_.end());
    }
    return flatList_;
}

QStringList OptionsTreeModel::sortedChildren(const QString &parentName) const
{
    QStringList names = tree_->childOptionNames(parentName, true, true);
    if (!ghostName_.isEmpty() && parentOptionName(ghostName_) == parentName && !names.contains(ghostName_))
        names.append(ghostName_);
    std::sort(names.begin(), names.end());
    return names;
}

bool OptionsTreeModel::nodeOrValueExists(const QString &name) const
{
    return tree_->childOptionNames(parentOptionName(name), true, true).contains(name);
}

// The tree refuses a value where a node of that name exists, or below an existing value.
bool OptionsTreeModel::storeWouldBeRefused(const QString &name) const
{
    if (tree_->childOptionNames(parentOptionName(name), true, true).contains(name)
        && !tree_->childOptionNames(parentOptionName(name), true, false).contains(name))
        return true;
    QString prefix;
    const QStringList parts = name.split(QLatin1Char('.'));
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString path = prefix.isEmpty() ? parts.at(i) : prefix + QLatin1Char('.') + parts.at(i);
        const QStringList values = tree_->childOptionNames(prefix, true, false);
        if (values.contains(path))
            return true;
        if (!tree_->childOptionNames(prefix, true, true).contains(path))
            return false;
        prefix = path;
    }
    return false;
}

quintptr OptionsTreeModel::idForName(const QString &name) const
{
    auto it = nameToId_.constFind(name);
    if (it != nameToId_.cend())
        return *it;
    const quintptr id = nextId_++;
    nameToId_.insert(name, id);
    idToName_.insert(id, name);
    return id;
}

QModelIndex OptionsTreeModel::optionIndex(const QString &name, int column) const
{
    if (name.isEmpty())
        return QModelIndex();
    // Below a node whose removal is being announced only the chain of parents matters.
    if (!ghostName_.isEmpty() && name.startsWith(ghostName_ + QLatin1Char('.')))
        return createIndex(0, column, idForName(name));
    const int row
        = flat_ ? int(flatNameList().indexOf(name)) : int(sortedChildren(parentOptionName(name)).indexOf(name));
    if (row < 0)
        return QModelIndex();
    return createIndex(row, column, idForName(name));
}

QString OptionsTreeModel::optionName(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    return idToName_.value(index.internalId());
}

QModelIndex OptionsTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0)
        return QModelIndex();
    if (flat_) {
        if (parent.isValid())
            return QModelIndex();
        const QStringList &names = flatNameList();
        return row < names.size() ? createIndex(row, column, idForName(names.at(row))) : QModelIndex();
    }
    if (parent.isValid() && parent.column() != NameColumn)
        return QModelIndex();
    const QStringList names = sortedChildren(optionName(parent));
    return row < names.size() ? createIndex(row, column, idForName(names.at(row))) : QModelIndex();
}

QModelIndex OptionsTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || flat_)
        return QModelIndex();
    return optionIndex(parentOptionName(optionName(child)), NameColumn);
}

int OptionsTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != NameColumn)
        return 0;
    if (flat_)
        return parent.isValid() ? 0 : int(flatNameList().size());
    const QString name = optionName(parent);
    if (parent.isValid() && name == ghostName_)
        return 0;
    return int(sortedChildren(name).size());
}

int OptionsTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant OptionsTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QString name = optionName(index);
    if (name == ghostName_)
        return QVariant();
    const bool internal = !flat_ && tree_->isInternalNode(name);

    if (role == Qt::ToolTipRole)
        return internal ? QVariant() : QVariant(tree_->getComment(name));
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();

    switch (index.column()) {
    case NameColumn:
        return flat_ ? name : name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
    case TypeColumn:
        if (internal)
            return QVariant();
        return QString::fromLatin1(tree_->getOption(name).typeName());
    case ValueColumn: {
        if (internal)
            return QVariant();
        const QVariant value = tree_->getOption(name);
        if (role == Qt::EditRole)
            return value;
        const QString text = value.toString();
        return text.left(text.indexOf(QLatin1Char('\n')));
    }
    case CommentColumn:
        return tree_->getComment(name);
    }
    return QVariant();
}

bool OptionsTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() != ValueColumn)
        return false;
    const QString name = optionName(index);
    if (tree_->isInternalNode(name))
        return false;
    const QVariant current = tree_->getOption(name);
    if (!current.isValid() || !value.canConvert(current.metaType())) {
        qWarning("Sorry don't know how to do that!");
        return false;
    }
    QVariant converted = value;
    converted.convert(current.metaType());
    tree_->setOption(name, converted);
    return true;
}

QVariant OptionsTreeModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("Name");
    case TypeColumn:
        return tr("Type");
    case ValueColumn:
        return tr("Value");
    case CommentColumn:
        return tr("Comment");
    }
    return QVariant();
}

Qt::ItemFlags OptionsTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == ValueColumn && !tree_->isInternalNode(optionName(index)))
        result |= Qt::ItemIsEditable;
    return result;
}

bool OptionsTreeModel::setFlat(bool flat)
{
    if (flat == flat_)
        return false;
    beginResetModel();
    flat_ = flat;
    flatList_.clear();
    endResetModel();
    return true;
}

void OptionsTreeModel::optionChanged(const QString &option)
{
    if (!nameToId_.contains(option))
        return;
    const QModelIndex index = optionIndex(option, ValueColumn);
    if (index.isValid())
        emit dataChanged(index, index);
}

void OptionsTreeModel::optionAboutToBeInserted(const QString &option)
{
    // A refused store never makes a row, so none is announced.
    if (storeWouldBeRefused(option)) {
        insertionStack_.append(false);
        return;
    }
    if (flat_) {
        QStringList names = flatNameList();
        if (names.contains(option)) {
            insertionStack_.append(false);
            return;
        }
        names.append(option);
        std::sort(names.begin(), names.end());
        pendingFlatInsertion_ = option;
        insertionStack_.append(true);
        const int row = int(names.indexOf(option));
        beginInsertRows(QModelIndex(), row, row);
        return;
    }
    // A new option may bring new inner nodes with it: the row that appears is that of the
    // highest level that does not exist yet.
    QString newRow = option;
    for (QString above = parentOptionName(option); !above.isEmpty(); above = parentOptionName(above)) {
        if (!nodeOrValueExists(above))
            newRow = above;
    }
    const QString parentName = parentOptionName(newRow);
    QStringList siblings = sortedChildren(parentName);
    siblings.append(newRow);
    std::sort(siblings.begin(), siblings.end());
    const int row = int(siblings.indexOf(newRow));
    insertionStack_.append(true);
    beginInsertRows(optionIndex(parentName, NameColumn), row, row);
}

void OptionsTreeModel::optionInserted(const QString &)
{
    if (insertionStack_.isEmpty() || !insertionStack_.takeLast())
        return;
    if (flat_ && !pendingFlatInsertion_.isEmpty()) {
        flatList_.append(pendingFlatInsertion_);
        std::sort(flatList_.begin(), flatList_.end());
        pendingFlatInsertion_.clear();
    }
    endInsertRows();
}

void OptionsTreeModel::optionAboutToBeRemoved(const QString &option)
{
    // Whether anything goes is known only afterwards (a node is removed only when asked to),
    // so rows are announced in optionRemoved.
    const bool listed = flat_ ? true : nodeOrValueExists(option);
    removalStack_.append(listed);
}

void OptionsTreeModel::optionRemoved(const QString &option)
{
    if (removalStack_.isEmpty() || !removalStack_.takeLast())
        return;

    if (flat_) {
        if (flatList_.isEmpty())
            return;
        const QString branch = option + QLatin1Char('.');
        const QStringList remaining = tree_->childOptionNames(QString(), false, false);
        QList<int> gone;
        for (int row = 0; row < flatList_.size(); ++row) {
            const QString &name = flatList_.at(row);
            if ((name == option || name.startsWith(branch)) && !remaining.contains(name))
                gone.append(row);
        }
        // Remove contiguous runs from the end so earlier row numbers stay right.
        while (!gone.isEmpty()) {
            const int last = gone.takeLast();
            int first = last;
            while (!gone.isEmpty() && gone.last() == first - 1)
                first = gone.takeLast();
            beginRemoveRows(QModelIndex(), first, last);
            flatList_.erase(flatList_.begin() + first, flatList_.begin() + last + 1);
            endRemoveRows();
        }
        return;
    }

    if (nodeOrValueExists(option))
        return;
    const QString parentName = parentOptionName(option);
    ghostName_ = option;
    const int row = int(sortedChildren(parentName).indexOf(option));
    const QModelIndex parentIndex = optionIndex(parentName, NameColumn);
    beginRemoveRows(parentIndex, row, row);
    ghostName_.clear();
    endRemoveRows();
}
