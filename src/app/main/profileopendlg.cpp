/*
 * Builds the chooser and reports the user's decision through the result code of exec(): accept to
 * open, reject to quit, LanguageChosen to be shown again in another language. reloadProfiles() is
 * the one place that fills the profile list and enables what depends on it, both at construction
 * and after the management dialog has closed. The logo row starts with placeholder labels, which
 * StretchLogoLabel replaces with stretched edges when there is a logo.
 */
#include "profileopendlg.h"

#include "iconsetfactory.h"
#include "profileiconbutton.h"
#include "profilemanagedlg.h"
#include "profiles.h"
#include "windowhelpers.h"

#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

ProfileOpenDlg::ProfileOpenDlg(
    const QString &lastProfile, const LanguageList &languages, const QString &currentLanguage, QWidget *parent)
    : QDialog(parent)
    , languages_(languages)
{
    setObjectName(QStringLiteral("ProfileOpen"));
    setModal(true);
    resize(305, 197);
    setWindowTitle(appCaption(tr("Open Profile")));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/profile")).icon());

    auto *layout = new QVBoxLayout(this);
    auto *logoRow = new QHBoxLayout;
    logoRow->setSpacing(0);
    // Placeholders that hold the positions on both sides of the logo. Without a logo they stay,
    // with their texts.
    auto *lb_left = new QLabel(QStringLiteral("left"), this);
    auto *lb_logo = new QLabel(this);
    auto *lb_right = new QLabel(QStringLiteral("right"), this);
    lb_left->setObjectName(QStringLiteral("lb_left"));
    lb_logo->setObjectName(QStringLiteral("lb_logo"));
    lb_right->setObjectName(QStringLiteral("lb_right"));
    logoRow->addWidget(lb_left);
    logoRow->addWidget(lb_logo);
    logoRow->addWidget(lb_right);
    layout->addLayout(logoRow);

    const QPixmap logo = IconsetFactory::iconPixmap(QStringLiteral("kiv/logo"));
    lb_logo->setPixmap(logo);
    // The logo keeps its exact size, so all spare width goes to its two neighbours.
    lb_logo->setFixedSize(logo.size());
    lb_logo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The logo's outermost columns stretch to the dialog's width.
    if (!logo.isNull()) {
        // One-pixel columns: a logo 200 pixels wide gives columns 0 and 199. The new labels belong
        // to the dialog as their parent, so no pointer is kept.
        new StretchLogoLabel(logo.copy(0, 0, 1, logo.height()), lb_left);
        new StretchLogoLabel(logo.copy(logo.width() - 1, 0, 1, logo.height()), lb_right);
    }

    gb_open = new QGroupBox(tr("Open Profile"), this);
    gb_open->setObjectName(QStringLiteral("gb_open"));
    auto *grid = new QGridLayout(gb_open);
    auto *profileLabel = new QLabel(tr("Profile:"), gb_open);
    profileLabel->setObjectName(QStringLiteral("TextLabel4"));
    cb_profile = new QComboBox(gb_open);
    cb_profile->setObjectName(QStringLiteral("cb_profile"));
    ck_auto = new QCheckBox(tr("&Automatically open on startup"), gb_open);
    ck_auto->setObjectName(QStringLiteral("ck_auto"));
    auto *lb_lang = new QLabel(tr("Language:"), gb_open);
    lb_lang->setObjectName(QStringLiteral("lb_lang"));
    cb_lang = new QComboBox(gb_open);
    cb_lang->setObjectName(QStringLiteral("cb_lang"));
    grid->addWidget(profileLabel, 0, 0);
    grid->addWidget(cb_profile, 0, 1);
    grid->addWidget(ck_auto, 1, 0, 1, 2);
    grid->addWidget(lb_lang, 2, 0);
    grid->addWidget(cb_lang, 2, 1);
    layout->addWidget(gb_open);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto *buttons = new QHBoxLayout;
    auto *pb_close = profileIconButton(tr("&Quit"), QStringLiteral("kiv/quit"), "pb_close", this);
    pb_profiles = profileIconButton(tr("&Profiles..."), QStringLiteral("kiv/profile"), "pb_profiles", this);
    pb_open = profileIconButton(tr("&Open"), QStringLiteral("kiv/logo_16"), "pb_open", this);
    pb_open->setDefault(true);
    buttons->addWidget(pb_close);
    buttons->addStretch();
    buttons->addWidget(pb_profiles);
    buttons->addWidget(pb_open);
    layout->addLayout(buttons);

    languageIndex_ = 0;
    // Rows are added in the order of languages_, so a row number is also an index into it, which
    // langChange() relies on. Of each pair the second part is shown and the first is compared.
    // With en, de, fr and a current fr the index is 2; an empty or unlisted language leaves it at
    // 0.
    for (int i = 0; i < languages_.size(); ++i) {
        cb_lang->addItem(languages_.at(i).second);
        if (!currentLanguage.isEmpty() && languages_.at(i).first == currentLanguage)
            languageIndex_ = i;
    }
    cb_lang->setCurrentIndex(languageIndex_);

    cb_profile->setToolTip(tr("Select a profile to open from this list."));
    ck_auto->setToolTip(
        tr("Automatically open this profile when Kivora is started.  Useful if you only have one profile."));
    cb_lang->setToolTip(tr("Select a language you would like Kivora to use from this list.  You can download extra "
                           "language packs from the Kivora homepage."));
    // Comes after the buttons are built, because it enables them and sets the focus.
    reloadProfiles(lastProfile);

    connect(pb_open, &QPushButton::clicked, this, &QDialog::accept);
    connect(pb_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(pb_profiles, &QPushButton::clicked, this, &ProfileOpenDlg::manageProfiles);
    // activated fires only on the user's own choice, not when the index is set by code, so filling
    // the box can't end the dialog.
    connect(cb_lang, &QComboBox::activated, this, &ProfileOpenDlg::langChange);
}

// Empty when there are no profiles.
QString ProfileOpenDlg::selectedProfile() const
{
    return cb_profile->currentText();
}

bool ProfileOpenDlg::autoOpen() const
{
    return ck_auto->isChecked();
}

void ProfileOpenDlg::setAutoOpen(bool on)
{
    ck_auto->setChecked(on);
}

QString ProfileOpenDlg::chosenLanguage() const
{
    return chosenLanguage_;
}

void ProfileOpenDlg::reloadProfiles(const QString &select)
{
    cb_profile->clear();
    const QStringList names = listProfiles();
    cb_profile->addItems(names);
    // A name no longer in the list, such as a deleted profile, gives -1 and falls back to the
    // first row.
    const int index = names.indexOf(select);
    cb_profile->setCurrentIndex(index >= 0 ? index : 0);
    const bool any = !names.isEmpty();
    gb_open->setEnabled(any);
    pb_open->setEnabled(any);
    // The focus goes to the next useful step: opening, or adding a first profile.
    if (any)
        pb_open->setFocus();
    else
        pb_profiles->setFocus();
}

void ProfileOpenDlg::langChange(int index)
{
    // Picking the current language again is no change and keeps the dialog open. The range check
    // protects the lookup in languages_.
    if (index == languageIndex_ || index < 0 || index >= languages_.size())
        return;
    languageIndex_ = index;
    chosenLanguage_ = languages_.at(index).first;
    // A code of its own, 10, apart from Rejected (0) and Accepted (1), so the caller can tell a
    // language change from opening or quitting.
    done(LanguageChosen);
}

void ProfileOpenDlg::manageProfiles()
{
    auto *manager = new ProfileManageDlg(cb_profile->currentText(), this);
    manager->exec();
    // Must be read before the manager is deleted. The list is reloaded however the manager ended,
    // since profiles may have been renamed or removed before it was closed; an empty name selects
    // the first one.
    const QString name = manager->currentProfile();
    delete manager;
    reloadProfiles(name);
}

// Takes over the parent, object name and layout position of the label it replaces. The old label
// is not used again after replaceWidgetInLayout().
StretchLogoLabel::StretchLogoLabel(const QPixmap &pixmap, QWidget *replaced)
    : QLabel(replaced->parentWidget())
    , pixmap_(pixmap)
{
    setObjectName(replaced->objectName());
    replaceWidgetInLayout(replaced, this);
    // Grows sideways into the spare width but never higher than sizeHint(), which is the height of
    // the logo.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QSize StretchLogoLabel::sizeHint() const
{
    // The pixmap is never given to QLabel, whose own hint would not know its height.
    return QSize(QLabel::sizeHint().width(), pixmap_.height());
}

void StretchLogoLabel::paintEvent(QPaintEvent *)
{
    // Where the logo's edge is transparent the window shows, not a colour of our own.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // A one-pixel column on a label 50 pixels wide is drawn 50 times side by side, which looks
    // like a stretched edge.
    painter.drawTiledPixmap(rect(), pixmap_);
}
