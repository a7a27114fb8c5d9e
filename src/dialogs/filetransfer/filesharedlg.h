#pragma once

#include "jid.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <functional>

class EncryptedFileUpload;
class FileSharingItem;
class KivAccount;
class MultiFileTransferItem;
class MultiFileTransferModel;
class PixmapRatioLabel;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListView;
class QMimeData;

namespace XMPP {
class Reference;
}

// "Share Files": shows the files about to be shared, takes a message text, publishes
// every file on "Share" and hands the finished messages back to the window that sends
// them: one body with a reference per file, or, where a plug-in encrypts the chat, one
// "aesgcm" link per file and nothing about the files outside the encrypted messages. A
// file that could not be put on the server is not sent; the chat says why, and the
// dialog stays with "Retry".
class FileShareDlg : public QDialog {
    Q_OBJECT

public:
    // One message the window sends for the shared files.
    struct SharedMessage {
        QString body;
        QList<XMPP::Reference> references;
        // The body carries the files' keys: it goes out encrypted or not at all.
        bool encryptionRequired = false;
    };
    using Callback = std::function<void(const SharedMessage &message)>;

    // peer is the contact or room the files go to. Both return the dialog they showed,
    // or null when no file resulted.
    static FileShareDlg *shareFiles(
        KivAccount *account, const XMPP::Jid &myJid, const XMPP::Jid &peer, const Callback &callback, QWidget *parent);
    static FileShareDlg *fromMimeData(KivAccount *account, const XMPP::Jid &myJid, const XMPP::Jid &peer,
        const QMimeData *data, const Callback &callback, QWidget *parent);

    FileShareDlg(KivAccount *account, const XMPP::Jid &myJid, const XMPP::Jid &peer,
        const QList<FileSharingItem *> &items, const Callback &callback, QWidget *parent = nullptr);
    ~FileShareDlg() override;

    MultiFileTransferModel *model() const { return model_; }

public slots:
    void publish();

private:
    void startPublishing(FileSharingItem *item, MultiFileTransferItem *row);
    void startSealing(FileSharingItem *item, MultiFileTransferItem *row);
    void itemFinished(FileSharingItem *item, MultiFileTransferItem *row);
    void sealingFinished(FileSharingItem *item, MultiFileTransferItem *row, EncryptedFileUpload *upload);
    void rowFailed(MultiFileTransferItem *row, const QString &reason);
    void finish();
    void handOverPlain(const QString &text);
    void handOverLinks(const QString &text);
    void forget(FileSharingItem *item);

    struct Ui {
        PixmapRatioLabel *pixmapRatioLabel = nullptr;
        // Under the picture that stands for the list: why it was not shared.
        QLabel *lb_failure = nullptr;
        QListView *lv_files = nullptr;
        QLineEdit *lineEdit = nullptr;
        QDialogButtonBox *buttonBox = nullptr;
    } ui;
    KivAccount *account;
    XMPP::Jid myJid;
    XMPP::Jid peer;
    QImage image;
    MultiFileTransferModel *model_ = nullptr;
    QList<FileSharingItem *> readyPublishers;
    Callback callback;
    int inProgress = 0;
    bool failed = false;
    // Whether this round of publishing goes to an encrypted chat; asked at each press.
    bool encrypted = false;
    // The sealed uploads of the files, reused by "Retry"; and their links, in the order
    // in which they came.
    QHash<FileSharingItem *, EncryptedFileUpload *> sealed;
    QList<QPair<FileSharingItem *, QString>> readyLinks;
    // What the chat is told of the files that failed in this round, and what the dialog
    // shows of them where it shows no list.
    QStringList failures;
    QStringList shownFailures;
    // Items not yet turned into a message; the dialog deletes what it never handed over.
    QList<QPointer<FileSharingItem>> owned;
};
