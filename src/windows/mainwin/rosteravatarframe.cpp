#include "rosteravatarframe.h"

#include "avatarfactory.h"
#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "mainwindowsettings.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const char *const radiusOption = "options.ui.contactlist.avatars.radius";
const char *const sizeOption = "options.ui.contactlist.roster-avatar-frame.avatar.size";
const char *const marginOption = "options.ui.contactlist.roster-avatar-frame.avatar.margin";
const char *const fontOption = "options.ui.look.font.contactlist";
const char *const tuneOption = "options.extended-presence.tune.publish";

QToolButton *smallButton(const char *name, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMaximumSize(28, 28);
    button->setToolTip(toolTip);
    return button;
}

QIcon namedIcon(const QString &name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(name);
    return icon ? icon->icon() : QIcon();
}

} // namespace

RosterAvatarFrame::RosterAvatarFrame(const MainWindowSettings *settings, QWidget *parent)
    : QFrame(parent)
    , settings_(settings ? settings : new MainWindowSettings(KivOptions::instance(), this))
{
    setObjectName(QStringLiteral("RosterAvatarFrame"));
    setWindowTitle(tr("Form"));
    resize(400, 81);
    setMaximumHeight(81);

    layout_ = new QHBoxLayout(this);
    layout_->setObjectName(QStringLiteral("horizontalLayout_3"));
    avatarLabel_ = new QLabel(this);
    avatarLabel_->setObjectName(QStringLiteral("lb_avatar"));
    avatarLabel_->setMinimumSize(32, 32);
    avatarLabel_->setMaximumSize(64, 64);
    layout_->addWidget(avatarLabel_);

    auto *rows = new QVBoxLayout;
    rows->setObjectName(QStringLiteral("verticalLayout"));
    auto *top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout_2"));
    nickLabel_ = new QLabel(this);
    nickLabel_->setObjectName(QStringLiteral("lb_nick"));
    nickLabel_->setAlignment(Qt::AlignCenter);
    // The nickname comes from the server: it is shown as it stands, never as markup.
    nickLabel_->setTextFormat(Qt::PlainText);
    nickLabel_->setToolTip(tr("Nick"));
    // Escape and Return hand the focus back here, away from the edit.
    nickLabel_->setFocusPolicy(Qt::StrongFocus);
    top->addWidget(nickLabel_);
    moodButton_ = smallButton("tb_mood", tr("Set Mood for all active accounts"), this);
    activityButton_ = smallButton("tb_activity", tr("Set Activity for all active accounts"), this);
    tuneButton_ = smallButton("tb_tune", QString(), this);
    top->addWidget(moodButton_);
    top->addWidget(activityButton_);
    top->addWidget(tuneButton_);
    auto *bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("horizontalLayout"));
    statusButton_ = smallButton("tb_status", tr("Set Status for all active accounts"), this);
    statusEdit_ = new QLineEdit(this);
    statusEdit_->setObjectName(QStringLiteral("le_status_text"));
    statusEdit_->setToolTip(tr("Status Message"));
    statusEdit_->setMaximumHeight(25);
    bottom->addWidget(statusButton_);
    bottom->addWidget(statusEdit_);
    rows->addLayout(top);
    rows->addLayout(bottom);
    layout_->addLayout(rows);

    applyMargins();
    layout_->setSpacing(0);
    moodButton_->setIcon(namedIcon(QStringLiteral("pep/mood")));
    activityButton_->setIcon(namedIcon(QStringLiteral("pep/activities")));
    applyFont();

    connect(statusEdit_, &QLineEdit::returnPressed, this, &RosterAvatarFrame::statusMessageReturnPressed);
    connect(moodButton_, &QToolButton::pressed, this, &RosterAvatarFrame::setMood);
    connect(activityButton_, &QToolButton::pressed, this, &RosterAvatarFrame::setActivity);
    connect(settings_, &OptionSettings::changed, this, &RosterAvatarFrame::optionChanged);
    tuneButton_->setCheckable(true);
    tuneButton_->setChecked(settings_->publishesTunes());
    drawAvatar();
}

void RosterAvatarFrame::setStatusMessage(const QString &message)
{
    statusMessage_ = message;
    statusEdit_->setText(message);
    statusEdit_->setCursorPosition(0);
}

void RosterAvatarFrame::setMoodIcon(const QString &mood)
{
    moodButton_->setIcon(namedIcon(mood));
}

void RosterAvatarFrame::setActivityIcon(const QString &activity)
{
    activityButton_->setIcon(namedIcon(activity));
}

void RosterAvatarFrame::statusMessageReturnPressed()
{
    statusMessage_ = statusEdit_->text();
    statusEdit_->setCursorPosition(0);
    nickLabel_->setFocus();
    emit statusMessageChanged(statusMessage_);
}

void RosterAvatarFrame::optionChanged(const QString &name)
{
    if (name == QLatin1String(radiusOption) || name == QLatin1String(sizeOption))
        drawAvatar();
    else if (name == QLatin1String(fontOption))
        applyFont();
    else if (name == QLatin1String(marginOption))
        applyMargins();
    else if (name == QLatin1String(tuneOption))
        tuneButton_->setChecked(settings_->publishesTunes());
}

void RosterAvatarFrame::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    statusEdit_->setText(statusMessage_);
    statusEdit_->setCursorPosition(0);
    nickLabel_->setFocus();
    event->accept();
}

void RosterAvatarFrame::setAvatar(const QPixmap &avatar)
{
    avatarPixmap_ = avatar;
    drawAvatar();
}

void RosterAvatarFrame::setNick(const QString &nick)
{
    nickLabel_->setText(nick);
}

void RosterAvatarFrame::setStatusIcon(const QIcon &icon)
{
    statusButton_->setIcon(icon);
}

void RosterAvatarFrame::setStatusMenu(QMenu *menu)
{
    statusMenu_ = menu;
    statusButton_->setMenu(menu);
    statusButton_->setPopupMode(QToolButton::InstantPopup);
}

void RosterAvatarFrame::setTuneAction(QAction *action)
{
    tuneButton_->setDefaultAction(action);
}

void RosterAvatarFrame::drawAvatar()
{
    int size = settings_->defaultAvatarSize();
    QPixmap picture;
    if (!avatarPixmap_.isNull()) {
        const int radius = settings_->avatarRadius();
        // The rounded corners need room: the picture is never smaller than them.
        if (radius != 0)
            size = qMax(size, 2 * radius);
        picture = AvatarFactory::roundedPixmap(avatarPixmap_, radius, size);
    }
    avatarLabel_->setPixmap(picture);
    avatarLabel_->setFixedSize(size, size);
}

void RosterAvatarFrame::applyFont()
{
    QFont font;
    font.fromString(settings_->contactListFont());
    nickLabel_->setFont(font);
    statusEdit_->setFont(font);
}

void RosterAvatarFrame::applyMargins()
{
    const int margin = settings_->avatarFrameMargin();
    layout_->setContentsMargins(margin, margin, margin, margin);
}
