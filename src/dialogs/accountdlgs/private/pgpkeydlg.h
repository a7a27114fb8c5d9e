#pragma once

#include "pgputil.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItem>
#include <QtWidgets/QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTreeView;

// A cell of the key list that also knows its key's 16-character id.
class KeyViewItem : public QStandardItem {
public:
    KeyViewItem(const QString &keyId, const QString &text);
    QString keyId() const { return keyId_; }

private:
    QString keyId_;
};

// Keeps a row when either column matches the filter, ignoring case.
class KeyViewProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit KeyViewProxyModel(QObject *parent = nullptr);
};

// Chooses one of gpg's keys; the default key starts selected. The dialog opens at once and
// fills when gpg has listed the keys; what went wrong shows in the dialog.
class PGPKeyDlg : public QDialog {
    Q_OBJECT

public:
    PGPKeyDlg(PGPUtil::KeyKind kind, const QString &defaultKeyId, QWidget *parent = nullptr);

    // Runs the chooser under the title: the chosen 16-character key id, empty when cancelled.
    static QString pickKey(PGPUtil::KeyKind kind, const QString &defaultKeyId, const QString &title);

    QString keyId() const { return keyId_; }
    bool isLoading() const { return loading_; }
    // The 16-character id of the selected row; empty without one.
    QString selectedKeyId() const;

signals:
    // The listing has ended, with keys or with the reason shown.
    void keysListed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void doubleClicked(const QModelIndex &index);
    void filterChanged(const QString &text);
    void accept() override;

private:
    void listNext();
    void finishListing();
    void addKeys(const QStringList &lines);
    void selectDefault(const QString &defaultKeyId);

    QString keyId_;
    QString defaultKeyId_;
    QList<QStringList> listings_;
    QStringList listedLines_;
    QString errorText_;
    bool loading_ = true;
    QLabel *status_;
    QLineEdit *filter_;
    QTreeView *view_;
    QDialogButtonBox *buttons_;
    QStandardItemModel *model_;
    KeyViewProxyModel *proxy_;
};
