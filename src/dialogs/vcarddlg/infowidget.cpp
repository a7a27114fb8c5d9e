#include "infowidget.h"

#include "actionlineedit.h"
#include "addresstypedlg.h"
#include "avatarfactory.h"
#include "client.h"
#include "fileutil.h"
#include "iconsetfactory.h"
#include "infostatustab.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kivtextview.h"
#include "openurl.h"
#include "serverinfomanager.h"
#include "showphotodlg.h"
#include "task.h"
#include "vcardrequest.h"
#include "windowhelpers.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

QString preferredText(const XMPP::VCard4::TextProperties &list)
{
    return XMPP::preferredOf(list).value;
}

QString preferredFirstValue(const XMPP::VCard4::TextListProperties &list)
{
    return XMPP::preferredOf(list).value.value(0);
}

QIcon kivIcon(const QString &name)
{
    return IconsetFactory::icon(name).icon();
}

// The homepage as the browser gets it; only web addresses are opened from a card.
QUrl homepageUrl(QString text)
{
    if (text.isEmpty())
        return QUrl();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

// Remote texts go into boxes as they are, never as markup.
void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

class InfoWidget::Private {
public:
    InfoWidget::Type type = InfoWidget::Contact;
    XMPP::Jid jid;
    XMPP::VCard4 vcard;
    QPointer<KivAccount> account;
    // The account's card store, which outlives it.
    QPointer<VCardFactory> cards;
    QPointer<QWidget> trackedWindow;
    bool busy = false;
    bool edited = false;
    QByteArray photo;
    QString photoMime;
    QDate bday;
    const QString dateFormat = QStringLiteral("d MMM yyyy");
    // What was modified when a publication started, for a publication that fails.
    QList<bool> modifiedBeforePublish;
    bool editedBeforePublish = false;

    QPointer<ShowPhotoDlg> showPhotoDlg;
    QPointer<QFrame> namesPopup;
    QPointer<AddressTypeDlg> emailTypes;
    QPointer<QPushButton> noDateButton;
    QPointer<QFrame> calendarPopup;
    QPointer<QCalendarWidget> calendar;
    QCompleter *countryCompleter = nullptr;

    QTabWidget *tabs = nullptr;
    ActionLineEdit *le_fullname = nullptr;
    QLineEdit *le_givenname = nullptr;
    QLineEdit *le_middlename = nullptr;
    QLineEdit *le_familyname = nullptr;
    QLineEdit *le_nickname = nullptr;
    ActionLineEdit *le_bday = nullptr;
    QLineEdit *le_phone = nullptr;
    ActionLineEdit *le_homepage = nullptr;
    ActionLineEdit *le_email = nullptr;
    QToolButton *tb_photo = nullptr;
    QPushButton *pb_open = nullptr;
    QPushButton *pb_clear = nullptr;
    QLineEdit *le_orgName = nullptr;
    QLineEdit *le_orgUnit = nullptr;
    QLineEdit *le_title = nullptr;
    QLineEdit *le_role = nullptr;
    QLineEdit *le_street = nullptr;
    QLineEdit *le_ext = nullptr;
    QLineEdit *le_city = nullptr;
    QLineEdit *le_state = nullptr;
    QLineEdit *le_pcode = nullptr;
    QLineEdit *le_country = nullptr;
    QTextEdit *te_desc = nullptr;
    QWidget *tab_status = nullptr;
    KivTextView *te_status = nullptr;
    QAction *homepageAction = nullptr;
    InfoStatusTab *status = nullptr;

    // The line edits whose modified flags tell of unpublished changes, in the form's order.
    QList<QLineEdit *> lineEdits() const
    {
        return { le_fullname, le_givenname, le_middlename, le_familyname, le_nickname, le_bday, le_email, le_homepage,
            le_phone, le_street, le_ext, le_city, le_state, le_pcode, le_country, le_orgName, le_orgUnit, le_title,
            le_role };
    }

    bool editable() const { return type == InfoWidget::Own || type == InfoWidget::RoomEdit; }
};

InfoWidget::InfoWidget(Type type, const XMPP::Jid &jid, const XMPP::VCard4 &vcard, KivAccount *account, QWidget *parent)
    : QWidget(parent)
    , d(new Private)
{
    d->type = type;
    d->jid = jid;
    d->vcard = vcard;
    d->account = account;
    buildForm();
    d->trackedWindow = window();
    account->trackDialog(d->trackedWindow, jid);
    setWindowTitle(jid.full());
    setWindowIcon(kivIcon(QStringLiteral("kiv/vCard")));

    d->namesPopup = new QFrame(this);
    d->namesPopup->setFrameShape(QFrame::StyledPanel);
    auto *names = new QFormLayout(d->namesPopup);
    d->le_givenname = new QLineEdit(d->namesPopup);
    d->le_givenname->setObjectName(QStringLiteral("le_givenname"));
    d->le_middlename = new QLineEdit(d->namesPopup);
    d->le_middlename->setObjectName(QStringLiteral("le_middlename"));
    d->le_familyname = new QLineEdit(d->namesPopup);
    d->le_familyname->setObjectName(QStringLiteral("le_familyname"));
    names->addRow(tr("First Name:"), d->le_givenname);
    names->addRow(tr("Middle Name:"), d->le_middlename);
    names->addRow(tr("Last Name:"), d->le_familyname);
    auto *namesAction = type == Own ? new QAction(kivIcon(QStringLiteral("kiv/options")), tr("Edit names"), this)
                                    : new QAction(kivIcon(QStringLiteral("kiv/info")), tr("View names"), this);
    namesAction->setObjectName(QStringLiteral("namesAction"));
    d->le_fullname->addAction(namesAction);
    d->le_fullname->widgetForAction(namesAction)->setPopup(d->namesPopup);

    d->homepageAction = new QAction(kivIcon(QStringLiteral("kiv/arrowRight")), tr("Open web browser"), this);
    d->homepageAction->setObjectName(QStringLiteral("homepageAction"));
    d->homepageAction->setToolTip(tr("Open web browser"));
    d->homepageAction->setVisible(false);
    d->le_homepage->addAction(d->homepageAction);
    connect(d->homepageAction, &QAction::triggered, this, &InfoWidget::goHomepage);

    d->emailTypes = new AddressTypeDlg(
        AddressTypeDlg::Preferred | AddressTypeDlg::Home | AddressTypeDlg::Work | AddressTypeDlg::X400, this);
    d->emailTypes->setObjectName(QStringLiteral("emailTypes"));
    auto *emailAction = type == Own ? new QAction(kivIcon(QStringLiteral("kiv/options")), tr("Edit"), this)
                                    : new QAction(kivIcon(QStringLiteral("kiv/info")), tr("Details"), this);
    emailAction->setObjectName(QStringLiteral("emailAction"));
    d->le_email->addAction(emailAction);
    d->le_email->widgetForAction(emailAction)->setPopup(d->emailTypes);

    connect(d->te_desc, &QTextEdit::textChanged, this, &InfoWidget::textChanged);
    connect(d->pb_open, &QPushButton::clicked, this, &InfoWidget::selectPhoto);
    connect(d->pb_clear, &QPushButton::clicked, this, &InfoWidget::clearPhoto);
    connect(d->tb_photo, &QToolButton::clicked, this, &InfoWidget::showPhoto);

    if (!d->editable()) {
        d->pb_open->hide();
        d->pb_clear->hide();
        const auto edits = d->lineEdits();
        for (QLineEdit *edit : edits)
            edit->setReadOnly(true);
        d->te_desc->setReadOnly(true);
        // The type boxes only show what the card says.
        d->emailTypes->setEnabled(false);
    } else {
        d->calendarPopup = new QFrame(this);
        d->calendarPopup->setObjectName(QStringLiteral("calendarPopup"));
        d->calendarPopup->setFrameShape(QFrame::StyledPanel);
        auto *box = new QVBoxLayout(d->calendarPopup);
        d->calendar = new QCalendarWidget(d->calendarPopup);
        d->calendar->setObjectName(QStringLiteral("calendar"));
        d->calendar->setFirstDayOfWeek(QLocale().firstDayOfWeek());
        d->calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        box->addWidget(d->calendar);
        auto *line = new QFrame(d->calendarPopup);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        box->addWidget(line);
        d->noDateButton = new QPushButton(kivIcon(QStringLiteral("kiv/cancel")), tr("No date"), d->calendarPopup);
        d->noDateButton->setObjectName(QStringLiteral("noDateButton"));
        d->noDateButton->setCheckable(true);
        box->addWidget(d->noDateButton);
        auto *bdayAction = new QAction(kivIcon(QStringLiteral("kiv/options")), tr("Edit birthday"), this);
        bdayAction->setObjectName(QStringLiteral("bdayAction"));
        bdayAction->setToolTip(tr("Edit birthday"));
        d->le_bday->addAction(bdayAction);
        d->le_bday->widgetForAction(bdayAction)->setPopup(d->calendarPopup);
        connect(bdayAction, &QAction::triggered, this, &InfoWidget::doShowCal);
        connect(d->calendar, &QCalendarWidget::clicked, this, &InfoWidget::doUpdateFromCalendar);
        connect(d->calendar, &QCalendarWidget::activated, this, &InfoWidget::doUpdateFromCalendar);
        connect(d->noDateButton, &QPushButton::clicked, this, &InfoWidget::doClearBirthDate);
    }

    d->status = new InfoStatusTab(account, jid, d->te_status, this);
    d->cards = account ? account->vcardFactory() : nullptr;
    if (d->cards)
        connect(d->cards, &VCardFactory::vcardChanged, this, &InfoWidget::onVCardChanged);
    d->status->start();
    fillFromVCard(vcard);
}

InfoWidget::~InfoWidget()
{
    if (d->account && d->trackedWindow)
        d->account->untrackDialog(d->trackedWindow);
    delete d;
}

void InfoWidget::buildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->tabs = new QTabWidget(this);
    d->tabs->setObjectName(QStringLiteral("tabwidget"));
    layout->addWidget(d->tabs);

    auto lineEdit = [](QWidget *parent, const char *name) {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    auto actionEdit = [](QWidget *parent, const char *name) {
        auto *edit = new ActionLineEdit(parent);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };

    auto *general = new QWidget(d->tabs);
    general->setObjectName(QStringLiteral("tab_general"));
    auto *grid = new QGridLayout(general);
    d->le_fullname = actionEdit(general, "le_fullname");
    d->le_nickname = lineEdit(general, "le_nickname");
    d->le_nickname->setMinimumWidth(120);
    d->le_bday = actionEdit(general, "le_bday");
    d->le_bday->setReadOnly(true);
    d->le_phone = lineEdit(general, "le_phone");
    d->le_homepage = actionEdit(general, "le_homepage");
    d->le_email = actionEdit(general, "le_email");
    const QList<QPair<QString, QWidget *>> generalRows {
        { tr("Full Name:"), d->le_fullname },
        { tr("Nickname:"), d->le_nickname },
        { tr("Birthday:"), d->le_bday },
        { tr("Phone #:"), d->le_phone },
        { tr("Homepage:"), d->le_homepage },
        { tr("E-Mail:"), d->le_email },
    };
    for (int row = 0; row < generalRows.size(); ++row) {
        grid->addWidget(new QLabel(generalRows.at(row).first, general), row, 0);
        grid->addWidget(generalRows.at(row).second, row, 1);
    }
    auto *photoBox = new QVBoxLayout;
    d->tb_photo = new QToolButton(general);
    d->tb_photo->setObjectName(QStringLiteral("tb_photo"));
    d->tb_photo->setMinimumSize(129, 129);
    d->tb_photo->setAutoRaise(true);
    d->tb_photo->setToolTip(tr("View in real size"));
    d->tb_photo->setShortcut(QKeySequence(tr("Alt+V")));
    photoBox->addWidget(d->tb_photo, 0, Qt::AlignHCenter);
    auto *photoButtons = new QHBoxLayout;
    d->pb_open = new QPushButton(tr("&Open..."), general);
    d->pb_open->setObjectName(QStringLiteral("pb_open"));
    d->pb_clear = new QPushButton(tr("&Clear"), general);
    d->pb_clear->setObjectName(QStringLiteral("pb_clear"));
    photoButtons->addWidget(d->pb_open);
    photoButtons->addWidget(d->pb_clear);
    photoBox->addLayout(photoButtons);
    grid->addLayout(photoBox, 1, 2, 5, 1);
    grid->setRowStretch(6, 1);
    d->tabs->addTab(general, tr("General"));

    auto labelledGrid = [](QWidget *tab, const QList<QPair<QString, QWidget *>> &rows) {
        auto *g = new QGridLayout(tab);
        for (int row = 0; row < rows.size(); ++row) {
            if (!rows.at(row).first.isEmpty())
                g->addWidget(new QLabel(rows.at(row).first, tab), row, 0);
            g->addWidget(rows.at(row).second, row, 1);
        }
        g->setRowStretch(int(rows.size()), 1);
    };

    auto *work = new QWidget(d->tabs);
    work->setObjectName(QStringLiteral("tab_work"));
    d->le_orgName = lineEdit(work, "le_orgName");
    d->le_orgUnit = lineEdit(work, "le_orgUnit");
    d->le_title = lineEdit(work, "le_title");
    d->le_role = lineEdit(work, "le_role");
    labelledGrid(work,
        { { tr("Company:"), d->le_orgName }, { tr("Department:"), d->le_orgUnit }, { tr("Position:"), d->le_title },
            { tr("Role:"), d->le_role } });
    d->tabs->addTab(work, tr("Work"));

    auto *location = new QWidget(d->tabs);
    location->setObjectName(QStringLiteral("tab_location"));
    d->le_street = lineEdit(location, "le_street");
    d->le_ext = lineEdit(location, "le_ext");
    d->le_city = lineEdit(location, "le_city");
    d->le_state = lineEdit(location, "le_state");
    d->le_pcode = lineEdit(location, "le_pcode");
    d->le_country = lineEdit(location, "le_country");
    labelledGrid(location,
        { { tr("Street:"), d->le_street }, { QString(), d->le_ext }, { tr("City:"), d->le_city },
            { tr("State:"), d->le_state }, { tr("Postal Code:"), d->le_pcode }, { tr("Country:"), d->le_country } });
    d->tabs->addTab(location, tr("Location"));

    auto *about = new QWidget(d->tabs);
    about->setObjectName(QStringLiteral("tab_about"));
    auto *aboutBox = new QVBoxLayout(about);
    d->te_desc = new QTextEdit(about);
    d->te_desc->setObjectName(QStringLiteral("te_desc"));
    d->te_desc->setAcceptRichText(false);
    aboutBox->addWidget(d->te_desc);
    d->tabs->addTab(about, tr("About"));

    d->tab_status = new QWidget(d->tabs);
    d->tab_status->setObjectName(QStringLiteral("tab_status"));
    auto *statusBox = new QVBoxLayout(d->tab_status);
    d->te_status = new KivTextView(d->tab_status);
    d->te_status->setObjectName(QStringLiteral("te_status"));
    statusBox->addWidget(d->te_status);
    d->tabs->addTab(d->tab_status, tr("Status"));

    setTabOrderChain({ d->le_fullname, d->le_nickname, d->le_bday, d->le_phone, d->le_homepage, d->le_email,
        d->tb_photo, d->pb_open, d->pb_clear, d->le_orgName, d->le_orgUnit, d->le_title, d->le_role, d->le_street,
        d->le_ext, d->le_city, d->le_state, d->le_pcode, d->le_country, d->te_desc });
}

InfoWidget::Type InfoWidget::type() const
{
    return d->type;
}

const XMPP::Jid &InfoWidget::jid() const
{
    return d->jid;
}

XMPP::VCard4 InfoWidget::vcard() const
{
    return d->vcard;
}

bool InfoWidget::isBusy() const
{
    return d->busy;
}

bool InfoWidget::isEditable() const
{
    return d->editable();
}

void InfoWidget::fillFromVCard(const XMPP::VCard4 &card)
{
    const XMPP::VCard4::NameValue name = card.name().value;
    const QString given = name.given.value(0);
    const QString middle = name.additional.value(0);
    const QString family = name.surname.value(0);
    d->le_givenname->setText(given);
    d->le_middlename->setText(middle);
    d->le_familyname->setText(family);
    d->le_nickname->setText(preferredFirstValue(card.nickName()));
    const XMPP::VCard4::DateTimeOrText bday = card.bday().value;
    if (const auto *dateTime = std::get_if<QDateTime>(&bday))
        d->bday = dateTime->date();
    else if (const auto *date = std::get_if<QDate>(&bday))
        d->bday = *date;
    else
        d->bday = QDate();
    d->le_bday->setText(d->bday.isValid() ? d->bday.toString(d->dateFormat) : QString());

    const QString fullName = card.fullName().value(0).value;
    d->le_fullname->setPlaceholderText(QString());
    if (fullName.isEmpty() && d->type != RoomEdit) {
        const QString composed = QStringLiteral("%1 %2 %3").arg(given, middle, family).simplified();
        // The own card shows the composed name only as a hint, so that it is not published.
        if (d->type == Own) {
            d->le_fullname->clear();
            d->le_fullname->setPlaceholderText(composed);
        } else {
            d->le_fullname->setText(composed);
        }
    } else {
        d->le_fullname->setText(fullName);
    }
    d->le_fullname->setToolTip(
        QStringList { QStringLiteral("<b>") + tr("First Name:") + QStringLiteral("</b> ") + given.toHtmlEscaped(),
            QStringLiteral("<b>") + tr("Middle Name:") + QStringLiteral("</b> ") + middle.toHtmlEscaped(),
            QStringLiteral("<b>") + tr("Last Name:") + QStringLiteral("</b> ") + family.toHtmlEscaped() }
            .join(QStringLiteral("<br>")));

    const XMPP::VCard4::TextProperty email = XMPP::preferredOf(card.emails());
    d->le_email->setText(email.value);
    int emailTypes = 0;
    if (email.parameters.type.contains(QStringLiteral("home")))
        emailTypes |= AddressTypeDlg::Home;
    if (email.parameters.type.contains(QStringLiteral("work")))
        emailTypes |= AddressTypeDlg::Work;
    if (email.parameters.pref != 0)
        emailTypes |= AddressTypeDlg::Preferred;
    d->emailTypes->setCheckedTypes(emailTypes);

    const QUrl homepage = XMPP::preferredOf(card.urls()).value;
    d->le_homepage->setText(homepage.isEmpty() ? QString() : homepage.toString());
    d->homepageAction->setVisible(homepageUrl(d->le_homepage->text()).isValid());

    const XMPP::VCard4::UriOrText phone = XMPP::preferredOf(card.phones()).value;
    if (const auto *uri = std::get_if<QUrl>(&phone))
        d->le_phone->setText(uri->toString());
    else
        d->le_phone->setText(std::get<QString>(phone));

    const XMPP::VCard4::AddressValue address = XMPP::preferredOf(card.addresses()).value;
    d->le_street->setText(address.street.value(0));
    d->le_ext->setText(address.ext.value(0));
    d->le_city->setText(address.locality.value(0));
    d->le_state->setText(address.region.value(0));
    d->le_pcode->setText(address.code.value(0));
    d->le_country->setText(address.country.value(0));

    const XMPP::VCard4::TextListProperties orgs = card.orgs();
    const XMPP::VCard4::TextListProperty org = XMPP::preferredOf(orgs);
    d->le_orgName->setText(org.value.value(0));
    // A unit is a second org item, or the second value of the one item that cards from
    // other programs hold.
    d->le_orgUnit->setText(orgs.size() >= 2 ? orgs.at(1).value.value(0) : org.value.value(1));
    d->le_title->setText(preferredText(card.titles()));
    d->le_role->setText(preferredText(card.roles()));
    d->te_desc->setPlainText(preferredText(card.notes()));

    const QPixmap avatar
        = d->type == Occupant ? AvatarFactory::getOccupantAvatar(d->jid) : AvatarFactory::getAvatar(d->jid);
    if (!avatar.isNull()) {
        QBuffer buffer(&d->photo);
        d->photo.clear();
        buffer.open(QIODevice::WriteOnly);
        avatar.save(&buffer, "PNG");
        updatePhoto();
    } else {
        d->photo = XMPP::preferredPhotoData(card.photo());
        if (d->photo.isEmpty()) {
            d->tb_photo->setIcon(QIcon());
            d->tb_photo->setText(tr("Picture not\navailable"));
        } else {
            updatePhoto(PhotoSource::Peer);
        }
    }

    setupCountriesLookup();
    setEdited(false);
}

XMPP::VCard4 InfoWidget::makeVCard() const
{
    XMPP::VCard4 card;
    auto textOf = [](const QLineEdit *edit) {
        return edit->text();
    };

    if (!textOf(d->le_fullname).isEmpty())
        card.setFullName({ { {}, textOf(d->le_fullname) } });

    XMPP::VCard4::NameValue name;
    if (!textOf(d->le_givenname).isEmpty())
        name.given = QStringList { textOf(d->le_givenname) };
    if (!textOf(d->le_middlename).isEmpty())
        name.additional = QStringList { textOf(d->le_middlename) };
    if (!textOf(d->le_familyname).isEmpty())
        name.surname = QStringList { textOf(d->le_familyname) };
    if (!name.isEmpty())
        card.setName({ {}, name });

    if (!textOf(d->le_nickname).isEmpty())
        card.addNickName({ textOf(d->le_nickname) });
    if (d->bday.isValid())
        card.setBday(XMPP::VCard4::DateTimeOrText(d->bday));

    if (!textOf(d->le_email).isEmpty()) {
        const int types = d->emailTypes->checkedTypes();
        XMPP::VCard4::Parameters parameters;
        if (types & AddressTypeDlg::Preferred)
            parameters.pref = 1;
        if (types & ~AddressTypeDlg::Preferred) {
            if (types & AddressTypeDlg::Internet)
                parameters.type.append(QStringLiteral("internet"));
            if (types & AddressTypeDlg::Home)
                parameters.type.append(QStringLiteral("home"));
            if (types & AddressTypeDlg::Work)
                parameters.type.append(QStringLiteral("work"));
            if (types & AddressTypeDlg::X400)
                parameters.type.append(QStringLiteral("x400"));
        } else {
            parameters.type = QStringList { QStringLiteral("internet") };
        }
        card.setEmails({ { parameters, textOf(d->le_email) } });
    }

    if (!textOf(d->le_homepage).isEmpty()) {
        const QUrl url(textOf(d->le_homepage), QUrl::TolerantMode);
        if (url.isValid())
            card.addUrl(url);
    }
    if (!textOf(d->le_phone).isEmpty()) {
        XMPP::VCard4::Parameters parameters;
        parameters.type = QStringList { QStringLiteral("home"), QStringLiteral("voice") };
        card.setPhones({ { parameters, XMPP::VCard4::UriOrText(textOf(d->le_phone)) } });
    }
    if (d->type == RoomEdit && !d->photo.isEmpty())
        card.setPhoto(XMPP::VCard4::UriOrData(d->photo, d->photoMime));

    XMPP::VCard4::AddressValue address;
    auto take = [&textOf](const QLineEdit *edit, QStringList &part) {
        if (!textOf(edit).isEmpty())
            part = QStringList { textOf(edit) };
    };
    take(d->le_street, address.street);
    take(d->le_ext, address.ext);
    take(d->le_city, address.locality);
    take(d->le_state, address.region);
    take(d->le_pcode, address.code);
    take(d->le_country, address.country);
    if (!address.isEmpty()) {
        XMPP::VCard4::Parameters parameters;
        parameters.type = QStringList { QStringLiteral("home") };
        card.setAddresses({ { parameters, address } });
    }

    if (!textOf(d->le_orgName).isEmpty()) {
        XMPP::VCard4::TextListProperties orgs { { {}, { textOf(d->le_orgName) } } };
        if (!textOf(d->le_orgUnit).isEmpty())
            orgs.append({ {}, { textOf(d->le_orgUnit) } });
        card.setOrgs(orgs);
    }
    if (!textOf(d->le_title).isEmpty())
        card.addTitle(textOf(d->le_title));
    if (!textOf(d->le_role).isEmpty())
        card.addRole(textOf(d->le_role));
    const QString note = d->te_desc->toPlainText();
    if (!note.isEmpty())
        card.addNote(note);
    return card;
}

void InfoWidget::setEditEnabled(bool enabled)
{
    const auto edits = d->lineEdits();
    for (QLineEdit *edit : edits)
        edit->setEnabled(enabled);
    d->pb_open->setEnabled(enabled);
    d->pb_clear->setEnabled(enabled);
    d->te_desc->setEnabled(enabled);
    setEdited(false);
}

void InfoWidget::setEdited(bool edited)
{
    const auto edits = d->lineEdits();
    for (QLineEdit *edit : edits)
        edit->setModified(edited);
    d->edited = edited;
}

void InfoWidget::textChanged()
{
    d->edited = true;
}

void InfoWidget::doRefresh()
{
    VCardFactory *cards = d->account ? d->account->vcardFactory() : nullptr;
    if (!cards || !d->account->ensureConnected(this) || d->busy)
        return;
    d->busy = true;
    setEditEnabled(false);
    emit busy();
    VCardFactory::Flags flags;
    if (d->type == RoomEdit || d->type == RoomView)
        flags = VCardFactory::Room;
    else if (d->type == Occupant)
        flags = VCardFactory::Occupant;
    VCardRequest *request = cards->requestVCard(d->account, d->jid, flags);
    connect(request, &VCardRequest::finished, this, [this, request] { onVCardFetched(request); });
}

void InfoWidget::onVCardFetched(const VCardRequest *request)
{
    d->busy = false;
    emit released();
    setEditEnabled(true);
    if (request->succeeded()) {
        if (!request->resultVCard().isNull()) {
            d->vcard = request->resultVCard();
            fillFromVCard(d->vcard);
        }
        updateOwnNick();
        return;
    }
    QString text;
    if (d->type == Own)
        text = tr("Unable to retrieve your account information.  Perhaps you haven't entered any yet.");
    else if (d->type == RoomEdit || d->type == RoomView)
        text = tr("Unable to retrieve information about this conference.\nReason: %1").arg(request->errorString());
    else
        text = tr("Unable to retrieve information about this contact.\nReason: %1").arg(request->errorString());
    // Shown once the request has finished reporting, outside its signal.
    QTimer::singleShot(0, this, [this, text] { showBox(this, QMessageBox::Critical, tr("Error"), text); });
}

void InfoWidget::publish()
{
    VCardFactory *factory = d->account ? d->account->vcardFactory() : nullptr;
    if (!factory || !d->account->ensureConnected(this) || !d->editable() || d->busy)
        return;
    d->vcard = makeVCard();
    const auto edits = d->lineEdits();
    d->modifiedBeforePublish.clear();
    for (const QLineEdit *edit : edits)
        d->modifiedBeforePublish.append(edit->isModified());
    d->editedBeforePublish = d->edited;
    d->busy = true;
    setEditEnabled(false);
    emit busy();

    const XMPP::Jid target = d->type == RoomEdit ? d->jid : XMPP::Jid();
    const VCardFactory::Flags flags = d->type == RoomEdit ? VCardFactory::Room : VCardFactory::Flags();
    XMPP::Task *task = factory->publishVCard(d->account, d->vcard, target, flags);
    if (task) {
        connect(task, &XMPP::Task::finished, this,
            [this, task] { onPublishFinished(task->success(), task->statusString()); });
    } else {
        QTimer::singleShot(
            0, this, [this] { onPublishFinished(false, tr("The server offers no personal eventing.")); });
    }

    // The conversion is announced on the account's own address (as prosody does) or the server's.
    const XMPP::ServerInfoManager *serverInfo = d->account->client()->serverInfoManager();
    if (!serverInfo->serverFeatures().hasAvatarConversion() && !serverInfo->accountFeatures().hasAvatarConversion()) {
        XMPP::VCard4 withPhoto = d->vcard;
        withPhoto.detach();
        if (!d->photo.isEmpty())
            withPhoto.setPhoto(XMPP::VCard4::UriOrData(d->photo, d->photoMime));
        factory->publishVCard(d->account, withPhoto, target, flags | VCardFactory::ForceVCardTemp);
    }
    if (d->type == Own)
        d->account->avatarFactory()->publishOwnAvatar(d->photo.isEmpty() ? QImage() : QImage::fromData(d->photo));
}

void InfoWidget::onPublishFinished(bool success, const QString &reason)
{
    d->busy = false;
    emit released();
    setEditEnabled(true);
    if (success) {
        updateOwnNick();
        const QString text = d->type == RoomEdit ? tr("Your conference information has been published.")
                                                 : tr("Your account information has been published.");
        QTimer::singleShot(0, this, [this, text] { showBox(this, QMessageBox::Information, tr("Success"), text); });
        return;
    }
    // What did not reach the server is still unpublished: closing asks again.
    const auto edits = d->lineEdits();
    for (int i = 0; i < edits.size() && i < d->modifiedBeforePublish.size(); ++i)
        edits.at(i)->setModified(d->modifiedBeforePublish.at(i));
    d->edited = d->editedBeforePublish;
    const QString text = tr("Unable to publish your account information.\nReason: %1").arg(reason);
    QTimer::singleShot(0, this, [this, text] { showBox(this, QMessageBox::Critical, tr("Error"), text); });
}

void InfoWidget::onVCardChanged(const XMPP::Jid &jid, VCardFactory::Flags flags)
{
    const bool occupant = flags & VCardFactory::Occupant;
    if (!jid.compare(d->jid, occupant))
        return;
    const XMPP::VCard4 card = d->cards->cachedVCard(jid, flags);
    if (!card.isNull()) {
        d->vcard = card;
        fillFromVCard(card);
    }
    updateOwnNick();
}

void InfoWidget::updateOwnNick()
{
    if (!d->account || !d->jid.compare(d->account->jid(), false))
        return;
    QString nick = preferredFirstValue(d->vcard.nickName());
    if (nick.isEmpty())
        nick = d->account->jid().node();
    d->account->setNick(nick);
}

void InfoWidget::updateStatus()
{
    d->status->updateStatus();
}

void InfoWidget::setStatusVisibility(bool visible)
{
    const int index = d->tabs->indexOf(d->tab_status);
    if (index < 0 && visible)
        d->tabs->addTab(d->tab_status, tr("Status"));
    else if (index >= 0 && !visible)
        d->tabs->removeTab(index);
}

void InfoWidget::setupCountriesLookup()
{
    if (d->countryCompleter)
        return;
    QStringList countries;
    for (int code = 1; code <= 261; ++code) {
        const auto territory = QLocale::Territory(code);
        const QString name = QLocale::territoryToString(territory);
        if (name.isEmpty())
            continue;
        countries.append(name + QLatin1Char('\t') + QLocale::territoryToCode(territory));
    }
    countries.sort(Qt::CaseInsensitive);
    auto *model = new QStandardItemModel(int(countries.size()), 2, this);
    for (int row = 0; row < countries.size(); ++row) {
        const QStringList parts = countries.at(row).split(QLatin1Char('\t'));
        model->setItem(row, 0, new QStandardItem(parts.value(0)));
        model->setItem(row, 1, new QStandardItem(parts.value(1)));
    }
    d->countryCompleter = new QCompleter(model, this);
    d->countryCompleter->setObjectName(QStringLiteral("countryCompleter"));
    d->countryCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    d->countryCompleter->setCompletionColumn(0);
    auto *view = new QTreeView;
    view->setRootIsDecorated(false);
    view->header()->hide();
    d->countryCompleter->setPopup(view);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    view->header()->setStretchLastSection(false);
    d->le_country->setCompleter(d->countryCompleter);
}

void InfoWidget::doShowCal()
{
    if (!d->calendar)
        return;
    d->noDateButton->setChecked(d->le_bday->text().isEmpty());
    if (d->bday.isValid())
        d->calendar->setSelectedDate(d->bday);
}

void InfoWidget::doUpdateFromCalendar(const QDate &date)
{
    if (date != d->bday) {
        d->bday = date;
        d->le_bday->setText(date.toString(d->dateFormat));
        d->le_bday->setModified(true);
    }
    if (d->calendarPopup)
        d->calendarPopup->hide();
}

void InfoWidget::doClearBirthDate()
{
    if (!d->le_bday->text().isEmpty()) {
        d->bday = QDate();
        d->le_bday->clear();
        d->le_bday->setModified(true);
    }
    if (d->calendarPopup)
        d->calendarPopup->hide();
}

void InfoWidget::selectPhoto()
{
    const QString fileName = FileUtil::chooseSmallImageFile(this);
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (QImage::fromData(bytes).isNull())
        return;
    d->photo = bytes;
    updatePhoto();
    d->edited = true;
}

void InfoWidget::clearPhoto()
{
    d->tb_photo->setIcon(QIcon());
    d->tb_photo->setText(tr("Picture not\navailable"));
    d->photo.clear();
    d->edited = true;
}

bool InfoWidget::updatePhoto(PhotoSource source)
{
    const QImage image = source == PhotoSource::Peer
        ? AvatarFactory::peerPicture(d->photo, QStringLiteral("the card of %1").arg(d->jid.full()))
        : QImage::fromData(d->photo);
    if (image.isNull()) {
        d->photo.clear();
        return false;
    }
    d->photoMime = QMimeDatabase().mimeTypeForData(d->photo).name();
    const QSize size = d->tb_photo->size().expandedTo(d->tb_photo->minimumSize()) - QSize(10, 10);
    d->tb_photo->setIconSize(size);
    d->tb_photo->setIcon(QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

void InfoWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A photo the user chose stays until it is published or discarded.
    if (d->edited || d->vcard.photo().isEmpty())
        return;
    d->photo = XMPP::preferredPhotoData(d->vcard.photo());
    updatePhoto(PhotoSource::Peer);
}

void InfoWidget::showPhoto()
{
    if (d->photo.isEmpty())
        return;
    if (d->showPhotoDlg) {
        bringWindowToFront(d->showPhotoDlg);
        return;
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(d->photo))
        return;
    d->showPhotoDlg = new ShowPhotoDlg(this, pixmap);
    d->showPhotoDlg->show();
}

void InfoWidget::goHomepage()
{
    const QUrl url = homepageUrl(d->le_homepage->text());
    if (url.isValid())
        openUrl(url);
}

bool InfoWidget::aboutToClose()
{
    if (!d->editable())
        return true;
    const auto edits = d->lineEdits();
    const bool modified
        = d->edited || std::any_of(edits.cbegin(), edits.cend(), [](const QLineEdit *e) { return e->isModified(); });
    if (!modified)
        return true;
    const QString text = d->type == RoomEdit
        ? tr("You have not published conference information changes.\nAre you sure you want to discard them?")
        : tr("You have not published your account information changes.\nAre you sure you want to discard them?");
    QMessageBox box(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Discard | QMessageBox::No, this);
    return box.exec() == QMessageBox::Discard;
}
