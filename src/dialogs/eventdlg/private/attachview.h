#pragma once

#include <QtWidgets/QListWidget>

// One line of the attachment list: a URL with its description, or a room invitation.
class AttachViewItem : public QListWidgetItem {
public:
    enum Kind { Url, Invitation };

    AttachViewItem(const QString &url, const QString &description, QListWidget *parent = nullptr);
    AttachViewItem(const QString &room, const QString &inviter, const QString &reason, const QString &password,
        QListWidget *parent = nullptr);

    Kind kind() const { return kind_; }
    QString url() const { return url_; }
    QString description() const { return description_; }
    QString room() const { return room_; }
    QString password() const { return password_; }

private:
    QString url_;
    QString description_;
    QString room_;
    QString password_;
    Kind kind_;
};

// The URLs and room invitations under the event dialog's editor.
class AttachView : public QListWidget {
    Q_OBJECT

public:
    explicit AttachView(QWidget *parent = nullptr);

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    void urlAdd(const QString &url, const QString &description);
    void gcAdd(const QString &room, const QString &inviter, const QString &reason, const QString &password);
    QList<AttachViewItem *> attachments() const;

    // Opens a URL: web links in the browser, xmpp links inside the program; any other
    // scheme is only shown. A text without scheme is taken as a web address.
    static void goURL(const QString &text);
    // The URL goURL() would open, or an empty text for one it will not launch.
    static QString launchableUrl(const QString &text);

signals:
    void childCountChanged();
    void actionGCJoin(const QString &room, const QString &password);

public slots:
    void qlv_doubleClicked(QListWidgetItem *item);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void removeAttachment(AttachViewItem *item);

    bool readOnly_ = false;
};
