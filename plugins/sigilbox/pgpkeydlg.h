#pragma once

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItem>
#include <QtWidgets/QDialog>

class QDialogButtonBox;
class QLineEdit;
class QStandardItemModel;
class QTreeView;

namespace SigilboxNamespace {

class KeyViewItem : public QStandardItem {
public:
    KeyViewItem(const QString &keyId, const QString &text)
        : QStandardItem(text)
        , keyId_(keyId)
    {
    }
    QString keyId() const { return keyId_; }

private:
    QString keyId_;
};

class KeyViewProxyModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Picks one key of the keyring; the chosen id is the key's full fingerprint.
class PGPKeyDlg : public QDialog {
    Q_OBJECT

public:
    enum Type { Public = 0, Secret = 1, All = 2 };

    PGPKeyDlg(int type, const QString &initialKeyId, QWidget *parent = nullptr);
    QString keyId() const { return keyId_; }
    QTreeView *keyList() const { return keys; }

    // True when both name the same key: the longer id ends with the shorter one.
    static bool sameKey(const QString &a, const QString &b);

public slots:
    void doubleClicked(const QModelIndex &index);
    void filterTextChanged();
    void do_accept();
    void showInfo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *filter;
    QTreeView *keys;
    QDialogButtonBox *buttons;
    QStandardItemModel *model;
    KeyViewProxyModel *proxy;
    QString keyId_;
};

// Runs the chooser modally; empty when it was cancelled.
QString chooseKey(int type, const QString &initialKeyId, const QString &title);

} // namespace SigilboxNamespace
