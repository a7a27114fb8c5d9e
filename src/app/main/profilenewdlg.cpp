/*
 * Takes a name and two starting choices and turns them into a new profile with its own
 * options.xml. The Create button is usable only while the name field has text; slotCreate() then
 * refuses a duplicate, creates the profile, fills a separate options tree with defaults and the
 * two choices, and saves it. A refused name leaves the dialog open for another try. The caller
 * reads name() after the dialog was accepted.
 */
#include "profilenewdlg.h"

#include "kivoptions.h"
#include "kivtextview.h"
#include "profileiconbutton.h"
#include "profiles.h"
#include "programdirs.h"
#include "richtextinsertion.h"
#include "windowhelpers.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

ProfileNewDlg::ProfileNewDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProfileNew"));
    setModal(true);
    resize(640, 311);
    setWindowTitle(appCaption(tr("New Profile")));

    auto *te_desc = new KivTextView(this);
    te_desc->setObjectName(QStringLiteral("te_desc"));
    te_desc->setReadOnly(true);
    te_desc->setFixedWidth(200);
    // The text contains an icon tag for the smiley, which setIconHtml() is given to handle along
    // with the ordinary markup.
    setIconHtml(te_desc->document(),
        tr("Keep your<i> Profile Name</i> simple. It should be a single word comprised of only letters or "
           "numbers.<br>\n<br>\nThe<i> Default Action</i> is what happens when you double click a contact in your "
           "list. The choices are<b> Message</b> and<b> Chat</b>. You can change this later from the Options "
           "menu.<br>\n<br>\nCheck the <i>Enable Emoticons</i> checkbox if you'd like text such as <b>:-)</b> to be "
           "turned into graphics like <icon name=\"kiv/smile\">."));

    auto *nameLabel = new QLabel(tr("Profile Name:"), this);
    nameLabel->setObjectName(QStringLiteral("TextLabel1"));
    le_name = new QLineEdit(this);
    le_name->setObjectName(QStringLiteral("le_name"));

    auto *bg_defAct = new QGroupBox(tr("Default Action"), this);
    bg_defAct->setObjectName(QStringLiteral("bg_defAct"));
    auto *rb_message = new QRadioButton(tr("&Message"), bg_defAct);
    rb_message->setObjectName(QStringLiteral("rb_message"));
    auto *rb_chat = new QRadioButton(tr("&Chat"), bg_defAct);
    rb_chat->setObjectName(QStringLiteral("rb_chat"));
    auto *actions = new QVBoxLayout(bg_defAct);
    actions->addWidget(rb_message);
    actions->addWidget(rb_chat);
    // The group box only frames the two choices; this group gives them the numbers that
    // slotCreate() reads: 0 for a message, 1 for a chat.
    defaultAction = new QButtonGroup(this);
    defaultAction->addButton(rb_message, 0);
    defaultAction->addButton(rb_chat, 1);
    rb_chat->setChecked(true);

    ck_useEmoticons = new QCheckBox(tr("Enable Emoticons"), this);
    ck_useEmoticons->setObjectName(QStringLiteral("ck_useEmoticons"));
    ck_useEmoticons->setChecked(true);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *pb_close = new QPushButton(tr("&Close"), this);
    pb_close->setObjectName(QStringLiteral("pb_close"));
    pb_create = profileIconButton(tr("&Create"), QStringLiteral("kiv/addContact"), "pb_create", this);
    pb_create->setShortcut(QKeySequence(QStringLiteral("Alt+C")));
    // Enter in the name field presses Create, and does nothing while the button is disabled.
    pb_create->setDefault(true);
    pb_create->setAutoDefault(false);

    auto *form = new QVBoxLayout;
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(le_name);
    form->addLayout(nameRow);
    form->addWidget(bg_defAct);
    form->addWidget(ck_useEmoticons);
    form->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(te_desc);
    top->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(pb_close);
    buttons->addWidget(pb_create);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(line);
    layout->addLayout(buttons);

    // Each call continues from the widget the previous one ended with. The help text was created
    // first and would otherwise come first; here it follows the fields.
    setTabOrder(le_name, rb_message);
    setTabOrder(rb_message, rb_chat);
    setTabOrder(rb_chat, ck_useEmoticons);
    setTabOrder(ck_useEmoticons, te_desc);
    le_name->setFocus();

    connect(pb_create, &QPushButton::clicked, this, &ProfileNewDlg::slotCreate);
    connect(pb_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(le_name, &QLineEdit::textChanged, this, &ProfileNewDlg::nameModified);
    // textChanged doesn't fire for the field's initial empty state, so the button is disabled by
    // hand.
    nameModified();
}

// Tests for emptiness only. Duplicates and unusable characters are found when Create is pressed.
void ProfileNewDlg::nameModified()
{
    pb_create->setEnabled(!le_name->text().isEmpty());
}

void ProfileNewDlg::slotCreate()
{
    // Stored before the checks, so after a refusal it holds the refused text. It names a created
    // profile only once the dialog is accepted.
    name_ = le_name->text();
    const QString title = appCaption(tr("New Profile"));
    // Checked ahead of createProfile() so that a duplicate gets its own message rather than the
    // one about special characters.
    if (isExistingProfile(name_)) {
        QMessageBox::warning(
            this, title, tr("There is already an existing profile with this name.  Please choose another."));
        return;
    }
    if (!createProfile(name_)) {
        QMessageBox::warning(
            this, title, tr("Unable to create the profile.  Please do not use any special characters."));
        return;
    }

    // A tree of its own: the running profile's options stay untouched.
    KivOptions options;
    // Only logged, because the profile already exists by now: the two choices are still set and
    // saved, and the dialog still ends accepted.
    if (!options.newProfile())
        qWarning("ERROR: Failed to new profile default options");
    // Only id 0 means message; every other value is stored as chat.
    options.setOption(QStringLiteral("options.messages.default-outgoing-message-type"),
        defaultAction->checkedId() == 0 ? QStringLiteral("message") : QStringLiteral("chat"));
    options.setOption(QStringLiteral("options.ui.emoticons.use-emoticons"), ck_useEmoticons->isChecked());
    // Saved under the new profile's own configuration path, which is why createProfile() has to
    // have succeeded first.
    options.save(profilePath(name_, ProgramInfo::ConfigDir) + QStringLiteral("/options.xml"));
    accept();
}
