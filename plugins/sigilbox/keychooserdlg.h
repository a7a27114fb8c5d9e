#pragma once

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItem>
#include <QtWidgets/QDialog>

class GnuPgAccessingHost;
class QDialogButtonBox;
class QLineEdit;
class QStandardItemModel;
class QTreeView;

namespace SigilboxNamespace {

class KeyChooserItem : public QStandardItem {
public:
    KeyChooserItem(const QString &keyId, const QString &text)
        : QStandardItem(text)
        , keyId_(keyId)
    {
    }
    QString keyId() const { return keyId_; }

private:
    QString keyId_;
};

class KeyChooserFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Picks one key of the keyring; the chosen id is the key's full fingerprint. The dialog
// opens at once and fills when gpg has listed the keys.
class KeyChooserDlg : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY keysListed)

public:
    enum Type { Public = 0, Secret = 1, All = 2 };

    KeyChooserDlg(GnuPgAccessingHost *gnuPg, int type, const QString &initialKeyId, QWidget *parent = nullptr);
    QString keyId() const { return keyId_; }
    QTreeView *keyList() const { return keys; }
    bool isLoading() const { return loading_; }

    // True when both name the same key: the longer id ends with the shorter one.
    static bool sameKey(const QString &a, const QString &b);

signals:
    // The listing has ended; the keys gpg gave are in the list.
    void keysListed();

public slots:
    void doubleClicked(const QModelIndex &index);
    void filterTextChanged();
    void do_accept();
    void showInfo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listNext();
    void addKeys(const QString &listing);

    GnuPgAccessingHost *gnuPg_;
    QList<bool> listings_;
    QString listed_;
    QString initialKeyId_;
    bool loading_ = true;
    QLineEdit *filter;
    QTreeView *keys;
    QDialogButtonBox *buttons;
    QStandardItemModel *model;
    KeyChooserFilter *proxy;
    QString keyId_;
};

// Runs the chooser modally; empty when it was cancelled.
QString chooseKey(GnuPgAccessingHost *gnuPg, int type, const QString &initialKeyId, const QString &title);

} // namespace SigilboxNamespace
