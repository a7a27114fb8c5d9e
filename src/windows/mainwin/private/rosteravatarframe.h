#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QFrame>

class MainWindowSettings;
class QAction;
class QHBoxLayout;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

// The strip above the contact list: own avatar and nickname, and the controls that set
// status, status message, mood and activity for all active accounts at once.
class RosterAvatarFrame : public QFrame {
    Q_OBJECT

public:
    // The frame follows the given settings; without them, the process-wide options.
    explicit RosterAvatarFrame(const MainWindowSettings *settings = nullptr, QWidget *parent = nullptr);

    void setAvatar(const QPixmap &avatar);
    void setNick(const QString &nick);
    void setStatusIcon(const QIcon &icon);
    void setStatusMenu(QMenu *menu);
    void setTuneAction(QAction *action);
    QString statusMessage() const { return statusMessage_; }

signals:
    void statusMessageChanged(const QString &message);
    void setMood();
    void setActivity();

public slots:
    void setStatusMessage(const QString &message);
    void setMoodIcon(const QString &mood);
    void setActivityIcon(const QString &activity);
    void statusMessageReturnPressed();
    void optionChanged(const QString &option);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void drawAvatar();
    void applyFont();
    void applyMargins();

    const MainWindowSettings *settings_;
    QHBoxLayout *layout_;
    QLabel *avatarLabel_;
    QLabel *nickLabel_;
    QToolButton *moodButton_;
    QToolButton *activityButton_;
    QToolButton *tuneButton_;
    QToolButton *statusButton_;
    QLineEdit *statusEdit_;
    QString statusMessage_;
    QPixmap avatarPixmap_;
    QMenu *statusMenu_ = nullptr;
};
