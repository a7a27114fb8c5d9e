/*
 * Builds a dialog that shows what an iconset says of itself, beside a display of its icons. The
 * constructor lays out the widgets with placeholder texts and, when given a host, enters the
 * dialog in the host's list; the destructor takes it out again. displayIconset then fills in the
 * values and hides those optional ones that the iconset leaves empty, so it has to run before the
 * dialog has anything real to show. Values go into plain-text labels, apart from the authors and a
 * home address that can be opened.
 */
#include "iconsetdetailsdlg.h"

#include "iconset.h"
#include "iconwidget.h"
#include "kivtextview.h"
#include "optionsdlghost.h"
#include "urlobject.h"

#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtCore/QUrl>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace {

// The placeholder text lasts until displayIconset replaces it or hides the label. The name becomes
// the object name and is read as Latin-1.
QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(QStringLiteral("XXX"), parent);
    label->setObjectName(QLatin1String(name));
    // Everything an iconset says of itself comes from its file: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return label;
}

// The text is this program's own translated caption, not the iconset's, so the text format stays
// at Qt's default.
QLabel *captionLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // font() gives a copy, so the bold weight counts only once the copy is set back on the label.
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

// Only web pages open as links; mail and XMPP addresses go to the program's own handlers
// through the link label; anything else is only shown.
bool isOpenableHome(const QString &home)
{
    // An address with no scheme gives an empty string here and matches none of the four, so it is
    // only shown; the same goes for a file: address.
    const QString scheme = QUrl(home, QUrl::StrictMode).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")
        || scheme == QLatin1String("xmpp");
}

} // namespace

IconsetDetailsDlg::IconsetDetailsDlg(OptionsDlgHost *controller, QWidget *parent, const char *name, bool modal)
    : QDialog(parent)
    , controller(controller)
{
    // Closing deletes the dialog: it must be created with new, and a pointer to it is dead after
    // the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(552, 376);
    setMinimumSize(550, 0);
    setBaseSize(550, 0);
    // The %1 is left in the title on purpose: displayIconset reads the title back and puts the
    // iconset's name there.
    setWindowTitle(tr("Iconset Details: %1"));

    auto *outer = new QGridLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(11, 11, 11, 11);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *grid = new QGridLayout;
    grid->setSpacing(6);

    lb_name2 = captionLabel(this, "lb_name2", tr("Name:"));
    lb_name = valueLabel(this, "lb_name");
    lb_version2 = captionLabel(this, "lb_version2", tr("Version:"));
    lb_version = valueLabel(this, "lb_version");
    lb_date2 = captionLabel(this, "lb_date2", tr("Creation date:"));
    lb_date = valueLabel(this, "lb_date");
    lb_home2 = captionLabel(this, "lb_home2", tr("Home URL:"));
    lb_home = new URLLabel(this);
    lb_home->setObjectName(QStringLiteral("lb_home"));
    lb_home->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    lb_desc2 = captionLabel(this, "lb_desc2", tr("Description:"));
    lb_desc = valueLabel(this, "lb_desc");
    lb_authors = captionLabel(this, "lb_authors", tr("Authors:"));
    ptv_authors = new KivTextView(this);
    ptv_authors->setObjectName(QStringLiteral("ptv_authors"));
    ptv_authors->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);

    grid->addWidget(lb_name2, 0, 0);
    grid->addWidget(lb_name, 0, 1);
    grid->addWidget(lb_version2, 1, 0);
    grid->addWidget(lb_version, 1, 1);
    grid->addWidget(lb_date2, 2, 0);
    grid->addWidget(lb_date, 2, 1);
    grid->addWidget(lb_home2, 3, 0);
    // The home address, the description and the authors can be long, so each sits in a row of its
    // own below its caption and spans both columns.
    grid->addWidget(lb_home, 4, 0, 1, 2);
    grid->addWidget(lb_desc2, 5, 0);
    grid->addWidget(lb_desc, 6, 0, 1, 2);
    grid->addWidget(lb_authors, 7, 0);
    grid->addWidget(ptv_authors, 8, 0, 1, 2);
    row->addLayout(grid);

    isd_iconset = new IconsetDisplay(this);
    isd_iconset->setObjectName(QStringLiteral("isd_iconset"));
    isd_iconset->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(isd_iconset);
    outer->addLayout(row, 0, 0);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(buttonBox, 1, 0);
    // A Close button has the reject role, so a click arrives as rejected(), not accepted().
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (controller)
        controller->trackDialog(this);
    setObjectName(QLatin1String(name));
    setModal(modal);
}

IconsetDetailsDlg::~IconsetDetailsDlg()
{
    // Pairs with trackDialog in the constructor, so that the host is not left listing a destroyed
    // dialog.
    if (controller)
        controller->untrackDialog(this);
}

// Meant to be called once for each dialog: it uses up the %1 in the title, and the plain-text
// setup of the home label is not undone for a later iconset.
void IconsetDetailsDlg::displayIconset(const Iconset &iconset)
{
    setWindowTitle(windowTitle().arg(iconset.name()));
    lb_name->setText(iconset.name());
    lb_version->setText(iconset.version());

    // Caption and value are shown or hidden together, so that no caption stands without its text.
    // The home address, date and authors follow the same pattern.
    const bool hasDesc = !iconset.description().isEmpty();
    lb_desc->setVisible(hasDesc);
    lb_desc2->setVisible(hasDesc);
    if (hasDesc)
        lb_desc->setText(iconset.description());

    const QString home = iconset.homeUrl();
    lb_home->setVisible(!home.isEmpty());
    lb_home2->setVisible(!home.isEmpty());
    if (!home.isEmpty()) {
        if (isOpenableHome(home)) {
            lb_home->setUrl(home);
            lb_home->setTitle(home);
        } else {
            // The label is a URLLabel, so its link behaviour has to be switched off: plain text
            // shows any markup literally, the arrow cursor no longer promises a link, and mouse
            // events pass the label by, so that a click never reaches it.
            lb_home->setTextFormat(Qt::PlainText);
            lb_home->setText(home);
            lb_home->setCursor(Qt::ArrowCursor);
            lb_home->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    const QString creation = iconset.creation();
    lb_date->setVisible(!creation.isEmpty());
    lb_date2->setVisible(!creation.isEmpty());
    // The iconset gives the date in ISO form and the user sees it in the locale's short form:
    // 2004-03-15 becomes 3/15/04 in US English. Text that is not an ISO date gives an invalid
    // QDate, which prints as an empty string.
    if (!creation.isEmpty())
        lb_date->setText(QLocale().toString(QDate::fromString(creation, Qt::ISODate), QLocale::ShortFormat));

    const QStringList authors = iconset.authors();
    lb_authors->setVisible(!authors.isEmpty());
    ptv_authors->setVisible(!authors.isEmpty());
    if (!authors.isEmpty()) {
        // The reader escaped each entry and made only its addresses links.
        QString text;
        // The separator goes in before every entry but the first, so two authors get one blank
        // line between them and none at the end.
        for (const QString &author : authors) {
            if (!text.isEmpty())
                text += QStringLiteral("<br><br>");
            text += author;
        }
        ptv_authors->setText(QStringLiteral("<qt><nobr>") + text + QStringLiteral("</nobr></qt>"));
    }

    isd_iconset->setIconset(iconset);
    // Comes last because hidden widgets do not count in the size hint. The minimum width of 550
    // still holds.
    resize(sizeHint());
}
