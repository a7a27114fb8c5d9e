#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <functional>

class FileSharingItem;
class KivAccount;
class MultiFileTransferItem;
class MultiFileTransferModel;
class PixmapRatioLabel;
class QDialogButtonBox;
class QLineEdit;
class QListView;
class QMimeData;

namespace XMPP {
class Reference;
}

// "Share Files": shows the files about to be shared, takes a message text, publishes
// every file on "Share" and hands the finished body with one reference per file back to
// the window that sends it.
class FileShareDlg : public QDialog {
    Q_OBJECT

public:
    using Callback = std::function<void(const QList<XMPP::Reference> &references, const QString &body)>;

    // Both return the dialog they showed, or null when no file resulted.
    static FileShareDlg *shareFiles(
        KivAccount *account, const XMPP::Jid &myJid, const Callback &callback, QWidget *parent);
    static FileShareDlg *fromMimeData(
        KivAccount *account, const XMPP::Jid &myJid, const QMimeData *data, const Callback &callback, QWidget *parent);

    FileShareDlg(KivAccount *account, const XMPP::Jid &myJid, const QList<FileSharingItem *> &items,
        const Callback &callback, QWidget *parent = nullptr);
    ~FileShareDlg() override;

    MultiFileTransferModel *model() const { return model_; }

public slots:
    void publish();

private:
    void itemFinished(FileSharingItem *item, MultiFileTransferItem *row);
    void finish();

    struct Ui {
        PixmapRatioLabel *pixmapRatioLabel = nullptr;
        QListView *lv_files = nullptr;
        QLineEdit *lineEdit = nullptr;
        QDialogButtonBox *buttonBox = nullptr;
    } ui;
    KivAccount *account;
    XMPP::Jid myJid;
    QImage image;
    MultiFileTransferModel *model_ = nullptr;
    QList<FileSharingItem *> readyPublishers;
    Callback callback;
    int inProgress = 0;
    bool failed = false;
    // Items not yet turned into a reference; the dialog deletes what it never handed over.
    QList<QPointer<FileSharingItem>> owned;
};
