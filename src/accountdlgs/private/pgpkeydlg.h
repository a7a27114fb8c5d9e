#pragma once

#include "pgputil.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItem>
#include <QtWidgets/QDialog>

class QDialogButtonBox;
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

// Chooses one of gpg's keys; the default key starts selected.
class PGPKeyDlg : public QDialog {
    Q_OBJECT

public:
    PGPKeyDlg(PGPUtil::KeyKind kind, const QString &defaultKeyId, QWidget *parent = nullptr);

    // Runs the chooser under the title: the chosen 16-character key id, empty when cancelled.
    static QString pickKey(PGPUtil::KeyKind kind, const QString &defaultKeyId, const QString &title);

    QString keyId() const { return keyId_; }
    // The 16-character id of the selected row; empty without one.
    QString selectedKeyId() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void doubleClicked(const QModelIndex &index);
    void filterChanged(const QString &text);
    void accept() override;

private:
    void addKeys(const QStringList &lines);
    void selectDefault(const QString &defaultKeyId);

    QString keyId_;
    QLineEdit *filter_;
    QTreeView *view_;
    QDialogButtonBox *buttons_;
    QStandardItemModel *model_;
    KeyViewProxyModel *proxy_;
};
