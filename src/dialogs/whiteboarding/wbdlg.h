#pragma once

#include "advancedwidget.h"
#include "jid.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class AccountLabel;
class IconAction;
class KivAccount;
class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class SxeSession;
class WbWidget;

// The window of one whiteboard session: who it is with, the canvas and its tools.
class WbDlg : public AdvancedWidget<QWidget> {
    Q_OBJECT

public:
    WbDlg(SxeSession *session, KivAccount *account);
    ~WbDlg() override;

    WbWidget *canvas() const { return canvas_; }
    // A line under the session's name that says why a change did not take, or is empty.
    QString noticeText() const;
    QString sessionText() const;
    XMPP::Jid target() const { return target_; }
    // The file dialogs and the end-session question in one seam, so tests answer them
    // without a modal loop.
    void setSaveNameChooser(std::function<QString()> chooser);

signals:
    void sessionEnded(WbDlg *dialog);

public slots:
    void endSession();
    void activated();
    void peerLeftSession(const XMPP::Jid &peer);
    void save();
    void setGeometry();
    void setStrokeColor();
    void setFillColor(bool checked);
    void setStrokeWidth(QAction *action);
    void setMode(QAction *action);
    void buildMenu();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Ends the session once: the session goes, the manager is told.
    void finishSession();
    bool saveTo(const QString &name);
    void showNotice(const QString &text);
    void stopSharing();
    // Asks for one side of the drawing without a nested event loop.
    void askSide(const QString &title, const QString &label, int current, std::function<void(int)> then);
    void chooseColor(const QString &name, std::function<void(const QColor &)> then);

    QPointer<SxeSession> session;
    QLineEdit *sessionLabel;
    QLabel *notice;
    AccountLabel *accountLabel;
    WbWidget *canvas_;
    QToolBar *toolbar;
    QMenu *contextMenu;
    QMenu *widthMenu;
    QMenu *modeMenu;
    QActionGroup *widthGroup;
    QActionGroup *modeGroup;
    IconAction *actionSave;
    IconAction *actionGeometry;
    IconAction *actionClear;
    IconAction *actionEnd;
    QAction *actionStrokeColor;
    IconAction *actionFillColor;
    IconAction *actionStrokeWidth;
    IconAction *actionMode;
    std::function<QString()> saveNameChooser;
    XMPP::Jid target_;
    bool ended = false;
};
