#pragma once

#include <QtCore/QObject>
#include <QtWidgets/QLabel>

class QMenu;

// Builds the context menu of a link by its scheme and reports the chosen way of opening
// it through openURL; one per process.
class URLObject : public QObject {
    Q_OBJECT

public:
    static URLObject *instance();

    // Owned by the caller; null for an empty link.
    QMenu *createPopupMenu(const QString &link);
    void popupAction(const QString &link);

signals:
    void openURL(const QString &link);

public:
    class Private;

private:
    explicit URLObject(QObject *parent);

    Private *d;
};

// A label showing one link: a left click opens it, a right click offers the link menu.
class URLLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl)
    Q_PROPERTY(QString title READ title WRITE setTitle)

public:
    explicit URLLabel(QWidget *parent = nullptr);

    QString url() const;
    void setUrl(const QString &url);
    QString title() const;
    void setTitle(const QString &title);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refresh();

    QString linkUrl;
    QString linkTitle;
};
