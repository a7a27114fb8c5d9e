#pragma once

#include "advancedwidget.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>
#include <QtWidgets/QItemDelegate>
#include <QtWidgets/QListWidget>

#include <functional>

class FileTransferHandler;
class FileTransferHost;
class KivAccount;
class QTimer;
class Transfers;
struct TransferInfo;

namespace XMPP {
class Jid;
}

// The widths of the three columns of the view's rows: icons, names, progress and status.
struct FileTransColumns {
    int available = 0;
    int width[3] = { 0, 0, 0 };
    int needed[3] = { 0, 0, 0 };

    void layout();
    void reset() { *this = FileTransColumns(); }
    // The bold label before every status text, measured once per font: each progress step
    // of each row measures its status against it.
    int statusLabelWidth(const QFont &font);
    // A status text's width. From one second to the next the texts differ in their digits
    // only; where the font gives every digit the same advance and no digit kerns with its
    // neighbours differently, one measure serves all the texts of one shape.
    int statusTextWidth(const QString &text, const QFont &font);

private:
    void useFont(const QFont &font);
    bool digitNeighbourSafe(QChar c, const QFontMetrics &metrics);

    QFont labelFont_;
    int labelWidth_ = -1;
    bool uniformDigits_ = false;
    QHash<char16_t, bool> digitNeighbours_;
    QHash<QString, int> shapeWidths_;
};

// One row of the Transfer Manager; paints itself.
class FileTransItem : public QListWidgetItem {
public:
    FileTransItem(QListWidget *parent, FileTransColumns *columns, const QString &name, const QString &path,
        const QPixmap &fileIcon, qlonglong size, const QString &peer, bool upload);
    ~FileTransItem() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option) const;
    void paintProgressBar(QPainter *painter, const QStyleOptionViewItem &option, int x, int y, int w, int bh) const;
    int neededWidth(int column, const QFont &font) const;
    void updateInfo();
    QString makeTip() const;
    static QString elide(const QString &text, const QFontMetrics &metrics, int room);

    QPixmap directionIcon;
    QPixmap fileIcon;
    bool upload = false;
    QString name;
    QString path;
    qlonglong size = 0;
    QString peer;
    QString info;
    int progress = 0;
    qlonglong sent = 0;
    int bytesPerSecond = 0;
    int timeRemaining = 0;
    int id = 0;
    int barFill = -1;
    bool done = false;
    QString error;
    // How a transfer that neither completed nor failed ended ("[Cancelled]"); empty otherwise.
    QString ending;
    int height = 0;
    int margin = 4;
    FileTransColumns *columns = nullptr;
};

class FileTransDelegate : public QItemDelegate {
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class FileTransView : public QListWidget {
    Q_OBJECT

public:
    explicit FileTransView(QWidget *parent = nullptr);

    FileTransColumns *columns() { return &columns_; }
    FileTransItem *itemById(int id) const;
    // Rows are found by id on every progress step of every transfer, so by a table.
    void registerItem(FileTransItem *item);
    void forgetItem(FileTransItem *item);
    FileTransItem *itemAtRow(int row) const;
    int rowHeight() const;
    // A refresh changes many rows: the view is asked once to repaint, until it has.
    void updateRows();

signals:
    void itemCancel(int id);
    void itemOpenDest(int id);
    void itemClear(int id);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FileTransColumns columns_;
    QHash<int, FileTransItem *> byId_;
    bool updateRequested_ = false;
};

// The "Transfer Manager": every legacy file transfer whose data channel has opened, with
// progress, speed and time left, and owns the handlers it adopts; and every Jingle file
// the accounts' transfers follow, as they tell it.
class FileTransDlg : public AdvancedWidget<QDialog> {
    Q_OBJECT

public:
    explicit FileTransDlg(FileTransferHost *host, QWidget *parent = nullptr);
    ~FileTransDlg() override;

    void adoptTransfer(FileTransferHandler *handler, int step, qlonglong sent);
    void killTransfers(KivAccount *account);

    int addItem(const QString &name, const QString &path, const QPixmap &fileIcon, qlonglong size, const QString &peer,
        bool upload);
    void setProgress(int id, int step, int total, qlonglong sent, int bytesPerSecond, bool refreshText);
    void setError(int id, const QString &reason);

    FileTransView *view() const;
    // How a finished file is opened and a folder shown; tests replace them.
    void setFileOpener(const std::function<void(const QString &path)> &opener);
    void setFolderOpener(const std::function<void(const QString &path)> &opener);
    // Shows a failure to the user; tests replace the message box.
    void setErrorReporter(const std::function<void(const QString &title, const QString &text)> &reporter);

public slots:
    void clearFinished();
    void updateItems();
    void itemCancel(int id);
    void itemOpenDest(int id);
    void itemClear(int id);
    void openFile(const QModelIndex &index);

private slots:
    void ft_progress(int p, qlonglong sent);
    void ft_error(int kind, int code, const QString &s);

private:
    struct TransferRecord;
    // Where a Jingle row's transfer is followed.
    struct JingleRow {
        QPointer<KivAccount> account;
        QPointer<Transfers> transfers;
        int transferId = -1;
    };
    void watchAccount(KivAccount *account);
    void addJingleRow(KivAccount *account, Transfers *transfers, const TransferInfo &transfer);
    void jingleProgressed(const Transfers *transfers, int transferId, qint64 bytes);
    void jingleEnded(const Transfers *transfers, const TransferInfo &transfer);
    void showEnded(int id, const TransferInfo &transfer);
    int jingleItemOf(const Transfers *transfers, int transferId) const;
    QString peerName(KivAccount *account, const XMPP::Jid &peer) const;
    void updateProgress(TransferRecord *record, bool refreshText);
    TransferRecord *findRecord(const QObject *handler) const;
    TransferRecord *takeRecord(int id);
    void growColumns(FileTransItem *item, int firstColumn = 0);

    FileTransferHost *host_;
    FileTransView *view_;
    QList<TransferRecord *> records_;
    // Every Jingle row, running or ended, by item id.
    QHash<int, JingleRow> jingleRows_;
    QList<const Transfers *> watched_;
    QTimer *timer_;
    std::function<void(const QString &)> fileOpener_;
    std::function<void(const QString &)> folderOpener_;
    std::function<void(const QString &, const QString &)> errorReporter_;
};
