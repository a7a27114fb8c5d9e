/*
 * Opens the information dialog on cards built from short XML fragments and compares its widgets,
 * the card it would publish and its questions with expected values. cardFromXml turns a fragment
 * into a card, open() puts a dialog on it, and field(), text() and action() reach into the form by
 * object name. init() builds a fresh environment, contact list, account and modal driver before
 * each test or data row; cleanup() deletes the dialog first and the environment after it. An
 * answer to a modal box has to be prepared before the action that raises the box, because that
 * action blocks until the box is gone.
 */
#include "testregistry.h"

#include "addresstypedlg.h"
#include "infodlg.h"
#include "infostatustab.h"
#include "infowidget.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "openurl.h"
#include "showphotodlg.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "windowsof.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtXml/QDomDocument>

namespace {

const QString vcard4NS = QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0");

// The properties are pasted in as raw XML, so callers must escape text that may hold markup
// characters. A fragment that is not well-formed gives an empty card, which shows up in a test as
// missing fields and not as a parse error.
XMPP::VCard4 cardFromXml(const QString &properties)
{
    QDomDocument doc;
    // Both values go into one arg() call, which replaces them in a single pass, so a percent
    // sequence inside the properties, such as the %0A of a homepage row, is not taken for a place
    // marker. The final true turns on namespace processing, so that the elements carry the vCard
    // namespace.
    if (!doc.setContent(QStringLiteral("<vcard xmlns='%1'>%2</vcard>").arg(vcard4NS, properties), true))
        return XMPP::VCard4();
    return XMPP::VCard4(doc.documentElement());
}

// Encodes a plain one-colour picture in memory, so that a card can carry a photo without an image
// file beside the test.
QByteArray pngImage(const QSize &size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A card with something in every field the dialog shows, and more it does not.
QString fullCardXml()
{
    // The items to be shown stand last in their groups: the e-mails have no pref, pref 2 and pref
    // 1, the addresses pref 2 and pref 1, so a dialog that took the first item would fail. The
    // note holds escaped markup that must come out as literal text. The second phone, the
    // post-office box, the name prefix and the category are there to be missed later in the
    // published card.
    return QStringLiteral(
        "<fn><text>Ann Lee</text></fn>"
        "<n><surname>Lee</surname><given>Ann</given><additional>B.</additional><prefix>Dr.</prefix><suffix/></n>"
        "<nickname><text>annie</text></nickname>"
        "<bday><date>1985-04-12</date></bday>"
        "<tel><parameters><type><text>cell</text></type></parameters><uri>tel:+1-555-0100</uri></tel>"
        "<tel><text>555 0101</text></tel>"
        "<url><uri>https://example.org/ann</uri></url>"
        "<email><text>first@example.org</text></email>"
        "<email><parameters><pref><integer>2</integer></pref></parameters><text>second@example.org</text></email>"
        "<email><parameters><type><text>home</text></type><pref><integer>1</integer></pref></parameters>"
        "<text>ann@example.org</text></email>"
        "<org><text>Kivora</text><text>ignored</text></org><org><text>Cards</text></org>"
        "<title><text>Keeper</text></title><role><text>Maintainer</text></role>"
        "<adr><parameters><pref><integer>2</integer></pref></parameters><street>2 Side St</street></adr>"
        "<adr><parameters><pref><integer>1</integer></pref></parameters><pobox>PO 7</pobox><ext>Flat 3</ext>"
        "<street>1 Main St</street><locality>Springfield</locality><region>North</region><code>12345</code>"
        "<country>Kivoria</country></adr>"
        "<note><text>Keeps the cards &lt;b&gt;tidy&lt;/b&gt;.</text></note>"
        "<categories><text>friends</text></categories>"
        "<photo><uri>data:image/png;base64,%1</uri></photo>")
        .arg(QString::fromLatin1(pngImage(QSize(96, 96), Qt::darkCyan).toBase64()));
}

// Takes the links the dialog hands to the browser.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to stay a slot with this name and a QUrl argument: the handlers are registered with the
    // name as a string, so the compiler would not notice a rename.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The information dialog on given cards, without a server: what it shows, what it would
// publish, when it asks before closing, and its photo, homepage and status pieces.
class InfoDlgTest : public QObject {
    Q_OBJECT

    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    KivAccount *account = nullptr;
    // The dialog goes away by itself some time after it is closed, and the QPointer then turns
    // null. Tests wait for that, and the delete in cleanup() does nothing for a dialog that is
    // already gone.
    QPointer<InfoDlg> dialog;
    KivoraTest::ModalDriver *modals = nullptr;

    // Shows the dialog as well as making it, since later checks ask whether actions and child
    // windows are visible. The pointer is overwritten by each call, so a test should open one
    // dialog; cleanup() deletes just the one it points to.
    InfoDlg *open(InfoWidget::Type type, const QString &jid, const XMPP::VCard4 &card)
    {
        dialog = new InfoDlg(type, XMPP::Jid(jid), card, account);
        dialog->show();
        return dialog;
    }
    // Finds a child by object name and type, with a line edit as the default type. The name has to
    // exist with that type, because callers use the result without a null check.
    template<class T = QLineEdit> T *field(const char *name) const
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
    QString text(const char *name) const { return field(name)->text(); }
    QAction *action(const char *name) const { return dialog->findChild<QAction *>(QLatin1String(name)); }
    int emailTypes() const { return field<AddressTypeDlg>("emailTypes")->checkedTypes(); }
    // Reads the titles from left to right, so comparing the list checks the order of the tabs as
    // well as their presence.
    QStringList tabTitles() const
    {
        auto *tabs = field<QTabWidget>("tabwidget");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles.append(tabs->tabText(i));
        return titles;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        // closingWithUnpublishedChangesAsks reads this option back after its dialog is gone and
        // expects the same 520 by 420.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.save.vcard-info-dialog-size"), QSize(520, 420));
    }

    // Qt Test calls this before every test function and again before every data row, so edits,
    // queued answers and recorded boxes do not carry over from one row to the next.
    void init()
    {
        modals = new KivoraTest::ModalDriver;
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        UserAccount record;
        record.id = QStringLiteral("home");
        record.name = QStringLiteral("Home");
        record.jid = QStringLiteral("me@example.org");
        record.enabled = true;
        // The contact tests open their dialogs under this JID, so the person shown is one the
        // account has in its roster, with a subscription in both directions.
        XMPP::RosterItem friendItem { XMPP::Jid(QStringLiteral("ann@example.org")) };
        friendItem.setName(QStringLiteral("Ann"));
        friendItem.setSubscription(XMPP::Subscription::Both);
        record.roster.append(friendItem);
        account = new KivAccount(record, contactList);
    }

    // Qt Test runs this after a failed check too, so a dialog left open by an early return is
    // removed here. It goes before the environment, because it was opened on an account whose
    // contact list was built on that environment.
    void cleanup()
    {
        delete dialog;
        delete environment;
        delete modals;
    }

    // Every tab shows its fields; of several items the preferred one (a stated pref 1
    // ranks first, then the lower pref, then no pref).
    void aFullCardFillsEveryTab()
    {
        open(InfoWidget::Contact, QStringLiteral("ann@example.org"), cardFromXml(fullCardXml()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("User Info"));
        QCOMPARE(tabTitles(),
            (QStringList { QStringLiteral("General"), QStringLiteral("Work"), QStringLiteral("Location"),
                QStringLiteral("About"), QStringLiteral("Status") }));
        QCOMPARE(text("le_fullname"), QStringLiteral("Ann Lee"));
        QCOMPARE(text("le_givenname"), QStringLiteral("Ann"));
        QCOMPARE(text("le_middlename"), QStringLiteral("B."));
        QCOMPARE(text("le_familyname"), QStringLiteral("Lee"));
        QCOMPARE(field("le_fullname")->toolTip(),
            QStringLiteral("<b>First Name:</b> Ann<br><b>Middle Name:</b> B.<br><b>Last Name:</b> Lee"));
        QCOMPARE(text("le_nickname"), QStringLiteral("annie"));
        QCOMPARE(text("le_bday"), QStringLiteral("12 Apr 1985"));
        // Neither phone states a pref, so the first one is shown, and its URI appears whole, with
        // the tel: scheme.
        QCOMPARE(text("le_phone"), QStringLiteral("tel:+1-555-0100"));
        QCOMPARE(text("le_homepage"), QStringLiteral("https://example.org/ann"));
        QVERIFY(action("homepageAction")->isVisible());
        // Of the three addresses the third has pref 1 and wins over pref 2 and over the one
        // without a pref. The same item decides the panel: pref 1 checks Preferred and its type
        // "home" checks Home.
        QCOMPARE(text("le_email"), QStringLiteral("ann@example.org"));
        QCOMPARE(emailTypes(), AddressTypeDlg::Preferred | AddressTypeDlg::Home);
        QCOMPARE(text("le_orgName"), QStringLiteral("Kivora"));
        // The first org item has a second text, "ignored", and there is a second org item,
        // "Cards". The separate item wins as the department; aUnitInTheOrgItemShowsAsDepartment
        // covers the case where there is none.
        QCOMPARE(text("le_orgUnit"), QStringLiteral("Cards"));
        QCOMPARE(text("le_title"), QStringLiteral("Keeper"));
        QCOMPARE(text("le_role"), QStringLiteral("Maintainer"));
        QCOMPARE(text("le_street"), QStringLiteral("1 Main St"));
        QCOMPARE(text("le_ext"), QStringLiteral("Flat 3"));
        QCOMPARE(text("le_city"), QStringLiteral("Springfield"));
        QCOMPARE(text("le_state"), QStringLiteral("North"));
        QCOMPARE(text("le_pcode"), QStringLiteral("12345"));
        QCOMPARE(text("le_country"), QStringLiteral("Kivoria"));
        // The tags must be visible as characters. A field that took the note as rich text would
        // give "Keeps the cards tidy." here.
        QCOMPARE(field<QTextEdit>("te_desc")->toPlainText(), QStringLiteral("Keeps the cards <b>tidy</b>."));
        QVERIFY(!field<QToolButton>("tb_photo")->icon().isNull());

        // A contact's card is read-only, without the photo buttons, and needs no question.
        QVERIFY(field("le_fullname")->isReadOnly());
        QVERIFY(field<QTextEdit>("te_desc")->isReadOnly());
        // isHidden() looks at the button's own hidden flag, while isVisible() would also depend on
        // whether its parents are showing.
        QVERIFY(field<QPushButton>("pb_open")->isHidden());
        QVERIFY(field<QPushButton>("pb_submit")->isHidden());
        // The disco button browses the card's address through the account.
        auto *disco = field<QPushButton>("pb_disco");
        QVERIFY(!disco->isHidden());
        QVERIFY(disco->isEnabled());
        QStringList browsed;
        // The lambda writes to a local list but is tied to the test object, which outlives this
        // function, so the connection is kept in a variable and cut right after the click.
        const QMetaObject::Connection asked = connect(account, &KivAccount::discoWanted, this,
            [&browsed](const XMPP::Jid &jid, const QString &node) { browsed << jid.full() + QLatin1Char('|') + node; });
        QTest::mouseClick(disco, Qt::LeftButton);
        disconnect(asked);
        // Each entry is the JID, a bar and the node. An entry that ends in the bar means the
        // request came with an empty node, and a list of one means that it came once.
        QCOMPARE(browsed, QStringList { dialog->infoWidget()->jid().full() + QLatin1Char('|') });
        QVERIFY(dialog->infoWidget()->aboutToClose());
        // Leaves a picture of the dialog in the build directory, or in the current directory when
        // the variable is not set. A failed write fails the test.
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/infodlg-contact.png")));
    }

    // Without fn the composed name is only a hint on the own card, so that it is not
    // published; another's card shows it as text.
    void aCardWithoutFullNameComposesIt_data()
    {
        // The dialog type travels as an int and is cast back in the test, so the enum itself need
        // not be known to the meta-type system.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("own") << int(InfoWidget::Own) << QString() << QStringLiteral("Ann B. Lee");
        QTest::newRow("contact") << int(InfoWidget::Contact) << QStringLiteral("Ann B. Lee") << QString();
    }

    void aCardWithoutFullNameComposesIt()
    {
        QFETCH(int, type);
        QFETCH(QString, shown);
        QFETCH(QString, placeholder);
        const bool own = type == InfoWidget::Own;
        open(InfoWidget::Type(type), own ? QStringLiteral("me@example.org") : QStringLiteral("ann@example.org"),
            cardFromXml(QStringLiteral("<n><surname>Lee</surname><given>Ann</given><additional>B.</additional></n>")));
        // Text and placeholder are checked together, because the composed "Ann B. Lee" must be in
        // exactly one of them: the placeholder on the own card, the text on a contact's.
        QCOMPARE(text("le_fullname"), shown);
        QCOMPARE(field("le_fullname")->placeholderText(), placeholder);
        if (own)
            QVERIFY(dialog->infoWidget()->makeVCard().fullName().isEmpty());
    }

    // A date or date-time birthday shows its date; a text one shows nothing and is not
    // published again.
    void theBirthdayShowsADate_data()
    {
        QTest::addColumn<QString>("bday");
        QTest::addColumn<QString>("shown");
        QTest::newRow("date") << QStringLiteral("<date>1985-04-12</date>") << QStringLiteral("12 Apr 1985");
        QTest::newRow("date-time") << QStringLiteral("<date-time>1990-01-02T10:00:00Z</date-time>")
                                   << QStringLiteral("2 Jan 1990");
        QTest::newRow("text") << QStringLiteral("<text>in spring</text>") << QString();
    }

    void theBirthdayShowsADate()
    {
        QFETCH(QString, bday);
        QFETCH(QString, shown);
        open(InfoWidget::Own, QStringLiteral("me@example.org"),
            cardFromXml(QStringLiteral("<fn><text>Me</text></fn><bday>%1</bday>").arg(bday)));
        QCOMPARE(text("le_bday"), shown);
        // Holds for the own card too, where other fields can be edited: the date is not typed into
        // this field.
        QVERIFY(field("le_bday")->isReadOnly());
        const XMPP::VCard4 published = dialog->infoWidget()->makeVCard();
        // One check serves all the rows. A row that shows a date must publish a value, and the
        // text row, which shows nothing, must publish a null one.
        QCOMPARE(published.bday().value.isNull(), shown.isEmpty());
    }

    // The e-mail's types come from the panel: Preferred alone gives "internet" and pref 1,
    // Home and Work give those without "internet".
    void theEmailTypesComeFromThePanel_data()
    {
        QTest::addColumn<int>("checked");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("pref");
        // A pref of 0 is what the published item holds when Preferred is not checked.
        QTest::newRow("none") << 0 << QStringList { QStringLiteral("internet") } << 0;
        QTest::newRow("preferred only") << int(AddressTypeDlg::Preferred) << QStringList { QStringLiteral("internet") }
                                        << 1;
        QTest::newRow("home and work") << int(AddressTypeDlg::Home | AddressTypeDlg::Work)
                                       << QStringList { QStringLiteral("home"), QStringLiteral("work") } << 0;
        // Home stays unchecked in this row. Work and X.400 give the two types, while Preferred
        // adds no type of its own and shows up as pref 1.
        QTest::newRow("everything") << int(AddressTypeDlg::Preferred | AddressTypeDlg::Work | AddressTypeDlg::X400)
                                    << QStringList { QStringLiteral("work"), QStringLiteral("x400") } << 1;
    }

    void theEmailTypesComeFromThePanel()
    {
        QFETCH(int, checked);
        QFETCH(QStringList, types);
        QFETCH(int, pref);
        open(InfoWidget::Own, QStringLiteral("me@example.org"), XMPP::VCard4());
        QTest::keyClicks(field("le_email"), QStringLiteral("me@example.org"));
        // The card is empty, so the boxes start unchecked and one click checks a box. Each box
        // carries its bit in the "addrtype" property; with Home and Work asked for, the bit of
        // Preferred masks to 0 and that box is left alone.
        for (QCheckBox *box : field<AddressTypeDlg>("emailTypes")->findChildren<QCheckBox *>()) {
            if (checked & box->property("addrtype").toInt())
                box->click();
        }
        const XMPP::VCard4::TextProperties emails = dialog->infoWidget()->makeVCard().emails();
        QCOMPARE(emails.size(), 1);
        QCOMPARE(emails.at(0).value, QStringLiteral("me@example.org"));
        QCOMPARE(emails.at(0).parameters.type, types);
        QCOMPARE(emails.at(0).parameters.pref, pref);
    }

    // What is published is only what the form shows: no second phone, no post-office
    // box, no name prefix, no categories; a department without company gives no org.
    void thePublishedCardHoldsOnlyTheForm()
    {
        open(InfoWidget::Own, QStringLiteral("me@example.org"), cardFromXml(fullCardXml()));
        XMPP::VCard4 card = dialog->infoWidget()->makeVCard();
        QCOMPARE(card.fullName().size(), 1);
        QCOMPARE(card.name().value.given, QStringList { QStringLiteral("Ann") });
        QVERIFY(card.name().value.prefix.isEmpty());
        QCOMPARE(card.phones().size(), 1);
        // The card called this phone "cell", but the form has no place for a phone's type, so the
        // published one gets the fixed pair "home" and "voice".
        QCOMPARE(
            card.phones().at(0).parameters.type, (QStringList { QStringLiteral("home"), QStringLiteral("voice") }));
        // The phone came in as a URI and goes out as text, because it is read back from a line
        // edit. std::get would throw if the value held the other alternative.
        QCOMPARE(std::get<QString>(card.phones().at(0).value), QStringLiteral("tel:+1-555-0100"));
        QCOMPARE(card.addresses().size(), 1);
        QVERIFY(card.addresses().at(0).value.pobox.isEmpty());
        QCOMPARE(card.addresses().at(0).value.street, QStringList { QStringLiteral("1 Main St") });
        QCOMPARE(card.addresses().at(0).parameters.type, QStringList { QStringLiteral("home") });
        // Company and department go out as two org items, "Kivora" and "Cards", and not as two
        // texts in one item. The text "ignored" from the loaded card is gone.
        QCOMPARE(card.orgs().size(), 2);
        QCOMPARE(card.orgs().at(1).value, QStringList { QStringLiteral("Cards") });
        QVERIFY(card.categories().isEmpty());
        // The own photo goes as an avatar, not in the card.
        QVERIFY(card.photo().isEmpty());
        // value(0) gives a default item when the list is empty, so a missing homepage or note
        // fails the comparison instead of stopping the run on a bad index.
        QCOMPARE(card.urls().value(0).value, QUrl(QStringLiteral("https://example.org/ann")));
        QCOMPARE(card.notes().value(0).value, QStringLiteral("Keeps the cards <b>tidy</b>."));

        // The department field still holds "Cards" at this point; without a company it must not be
        // published alone.
        field("le_orgName")->clear();
        card = dialog->infoWidget()->makeVCard();
        QVERIFY(card.orgs().isEmpty());
    }

    // Other programs put the unit into the one org item, after the name.
    void aUnitInTheOrgItemShowsAsDepartment()
    {
        open(InfoWidget::Contact, QStringLiteral("ann@example.org"),
            cardFromXml(QStringLiteral("<org><text>Kivora</text><text>Cards</text></org>")));
        QCOMPARE(text("le_orgName"), QStringLiteral("Kivora"));
        QCOMPARE(text("le_orgUnit"), QStringLiteral("Cards"));
    }

    // Editing only the country and closing asks; No keeps the dialog open, Discard closes.
    void closingWithUnpublishedChangesAsks()
    {
        open(InfoWidget::Own, QStringLiteral("me@example.org"), cardFromXml(fullCardXml()));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/infodlg-own.png")));
        QVERIFY(!field<QPushButton>("pb_submit")->isHidden());
        QVERIFY(field<QPushButton>("pb_disco")->isHidden());
        QVERIFY(!field("le_country")->isReadOnly());
        field("le_country")->setFocus();
        QTest::keyClicks(field("le_country"), QStringLiteral("x"));

        // The answer is queued before the click, because the click does not return while the
        // question is open.
        modals->thenClick(QStringLiteral("No"));
        QTest::mouseClick(field<QPushButton>("pb_close"), Qt::LeftButton);
        QVERIFY(modals->done());
        // After No the dialog must still exist, so the pointer is checked directly.
        QVERIFY(dialog);
        QCOMPARE(modals->titles.value(0), QStringLiteral("Warning"));
        QCOMPARE(modals->texts.value(0),
            QStringLiteral("You have not published your account information changes.\n"
                           "Are you sure you want to discard them?"));

        // Answering No did not drop the edit, so the second attempt to close raises the same
        // question again.
        modals->thenClick(QStringLiteral("Discard"));
        QTest::mouseClick(field<QPushButton>("pb_close"), Qt::LeftButton);
        QVERIFY(modals->done());
        // The dialog is deleted from the event loop and not inside the click, so the check keeps
        // processing events until the pointer is null.
        QTRY_VERIFY(!dialog);
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.ui.save.vcard-info-dialog-size")).toSize(),
            QSize(520, 420));
    }

    // A chosen photo or a changed About text count as changes too; untouched forms close
    // without a question.
    void photoAndAboutCountAsChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << QString();
        QTest::newRow("about") << QStringLiteral("about");
        QTest::newRow("photo cleared") << QStringLiteral("photo");
    }

    void photoAndAboutCountAsChanges()
    {
        QFETCH(QString, change);
        open(InfoWidget::Own, QStringLiteral("me@example.org"), cardFromXml(fullCardXml()));
        if (change == QLatin1String("about"))
            field<QTextEdit>("te_desc")->append(QStringLiteral("More."));
        else if (change == QLatin1String("photo"))
            QTest::mouseClick(field<QPushButton>("pb_clear"), Qt::LeftButton);
        // aboutToClose() is called directly here, without the Close button, and the driver is set
        // to answer whatever box appears. In the "nothing" row no box comes up and the queued No
        // stays unused.
        modals->answerBoxes = true;
        modals->answers = QStringList { QStringLiteral("No") };
        // With No as the answer, the result is false for "about" and "photo", each after one
        // question. The untouched form gives true after none, so a loaded photo or note must not
        // itself count as a change.
        QCOMPARE(dialog->infoWidget()->aboutToClose(), change.isEmpty());
        QCOMPARE(modals->texts.size(), change.isEmpty() ? 0 : 1);
    }

    // Only web addresses are opened; a text without a scheme becomes an http one.
    void theHomepageOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("homepage");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no scheme") << QStringLiteral("example.org/ann") << QStringLiteral("http://example.org/ann");
        QTest::newRow("https") << QStringLiteral("https://example.org/ann")
                               << QStringLiteral("https://example.org/ann");
        QTest::newRow("ftp") << QStringLiteral("ftp://example.org/ann") << QString();
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        // This address has a host and a path just like a web address, so the scheme alone tells it
        // apart.
        QTest::newRow("javascript") << QStringLiteral("javascript://example.org/%0Aalert(1)") << QString();
    }

    void theHomepageOpensOnlyWebAddresses()
    {
        QFETCH(QString, homepage);
        QFETCH(QString, opened);
        Browser browser;
        registerUrlHandler(QStringLiteral("http"), &browser, "open");
        registerUrlHandler(QStringLiteral("https"), &browser, "open");
        open(InfoWidget::Contact, QStringLiteral("ann@example.org"),
            cardFromXml(QStringLiteral("<url><uri>%1</uri></url>").arg(homepage.toHtmlEscaped())));
        QCOMPARE(text("le_homepage"), homepage);
        QCOMPARE(action("homepageAction")->isVisible(), !opened.isEmpty());
        // Called directly and not through the action, which is hidden in the refused rows, so that
        // goHomepage() has to refuse the address by itself.
        dialog->infoWidget()->goHomepage();
        // The handlers go before the checks that follow, because a failed check returns at once
        // and would leave them pointing at a local object that no longer exists.
        unregisterUrlHandler(QStringLiteral("http"));
        unregisterUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(browser.opened.at(0), QUrl(opened));
    }

    // The photo button opens the viewer once and raises it after; a cleared photo opens nothing.
    void thePhotoOpensTheViewer()
    {
        open(InfoWidget::Own, QStringLiteral("me@example.org"), cardFromXml(fullCardXml()));
        auto *photo = field<QToolButton>("tb_photo");
        QTest::mouseClick(photo, Qt::LeftButton);
        QCOMPARE(dialog->findChildren<ShowPhotoDlg *>().size(), 1);
        ShowPhotoDlg *viewer = dialog->findChild<ShowPhotoDlg *>();
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->windowTitle().endsWith(QStringLiteral("me@example.org")));
        // The count stays at 1 after this second click, so the button has to find the open viewer
        // and not make another.
        QTest::mouseClick(photo, Qt::LeftButton);
        QCOMPARE(dialog->findChildren<ShowPhotoDlg *>().size(), 1);
        viewer->close();
        // Closing the viewer also deletes it, but later from the event loop, hence the retrying
        // comparison. It has to be gone before the last part, which expects a count of 0.
        QTRY_COMPARE(dialog->findChildren<ShowPhotoDlg *>().size(), 0);

        QTest::mouseClick(field<QPushButton>("pb_clear"), Qt::LeftButton);
        QVERIFY(photo->icon().isNull());
        QCOMPARE(photo->text(), QStringLiteral("Picture not\navailable"));
        QTest::mouseClick(photo, Qt::LeftButton);
        QCOMPARE(dialog->findChildren<ShowPhotoDlg *>().size(), 0);
    }

    // The Status tab is appended once, removed, and appended again as the last tab.
    void theStatusTabComesAndGoes()
    {
        open(InfoWidget::Contact, QStringLiteral("ann@example.org"), XMPP::VCard4());
        const QStringList cardTabs { QStringLiteral("General"), QStringLiteral("Work"), QStringLiteral("Location"),
            QStringLiteral("About") };
        // Taking the tab away first gives the test a known start, whatever the dialog began with.
        dialog->setStatusVisibility(false);
        QCOMPARE(tabTitles(), cardTabs);
        dialog->setStatusVisibility(true);
        // The repeated call must change nothing; a second "Status" title would make the list
        // comparison fail.
        dialog->setStatusVisibility(true);
        QCOMPARE(tabTitles(), cardTabs + QStringList { QStringLiteral("Status") });
        dialog->setStatusVisibility(false);
        QCOMPARE(tabTitles(), cardTabs);
    }

    // The open dialog is found through the account under its JID, and no longer once closed.
    void theAccountFindsTheOpenDialog()
    {
        open(InfoWidget::Contact, QStringLiteral("ann@example.org"), XMPP::VCard4());
        ContactInfoWindow *window
            = KivoraTest::windowOf<ContactInfoWindow>(account, XMPP::Jid(QStringLiteral("ann@example.org")));
        // The account knows the dialog as a ContactInfoWindow, so the dialog's pointer is cast to
        // that base before the two are compared. widget() then leads from that interface back to
        // the same dialog.
        QCOMPARE(window, static_cast<ContactInfoWindow *>(dialog.data()));
        QCOMPARE(window->widget(), dialog.data());
        dialog->close();
        // The lookup that follows is made once the dialog is really deleted, as close() alone does
        // not delete it at once.
        QTRY_VERIFY(!dialog);
        QVERIFY(!KivoraTest::windowOf<ContactInfoWindow>(account, XMPP::Jid(QStringLiteral("ann@example.org"))));
    }

    // Offline, Retrieve says so and the dialog does not stay busy.
    void retrievingOfflineSaysSo()
    {
        open(InfoWidget::Contact, QStringLiteral("ann@example.org"), XMPP::VCard4());
        modals->thenClick(QMessageBox::Ok);
        QTest::mouseClick(field<QPushButton>("pb_refresh"), Qt::LeftButton);
        QVERIFY(modals->done());
        QVERIFY(modals->saw(QStringLiteral("You must be connected to the server in order to do this.")));
        // The request ends at the message, so no reply will come later to clear a busy state; the
        // form must be usable again right away.
        QVERIFY(!dialog->infoWidget()->isBusy());
        QVERIFY(field<QPushButton>("pb_refresh")->isEnabled());
    }

    // The e-mail panel holds Preferred, Home, Work and X.400, each with its bit.
    void theEmailPanelHoldsItsFourTypes()
    {
        // The mask is the sum of the four bits listed below: 0x40000 + 0x40 + 0x2 + 0x1 = 0x40043.
        AddressTypeDlg panel(0x40043);
        QStringList labels;
        QList<int> bits;
        // Labels and bits are collected in the same pass, so equal positions in the two lists
        // belong to the same box: the second label, Home, goes with the second bit, 0x1.
        for (const QCheckBox *box : panel.findChildren<QCheckBox *>()) {
            labels.append(box->text());
            bits.append(box->property("addrtype").toInt());
        }
        QCOMPARE(labels,
            (QStringList { QStringLiteral("Preferred"), QStringLiteral("Home"), QStringLiteral("Work"),
                QStringLiteral("X.400") }));
        QCOMPARE(bits, (QList<int> { 0x40, 0x1, 0x2, 0x40000 }));
    }

    // The own server's contact addresses: known fields under their labels in field-name
    // order, each address escaped on a line of its own after two spaces.
    void theServerAddressesAreListed()
    {
        // QMap sorts by key, so the order written here does not matter: abuse comes before admin,
        // then feedback, support and the x- field. The feedback field has no addresses and the x-
        // field is not a known one; neither may leave a heading in the text.
        const QMap<QString, QStringList> fields {
            { QStringLiteral("abuse-addresses"),
                { QStringLiteral("mailto:abuse@example.org"), QStringLiteral("xmpp:<b>abuse</b>@example.org") } },
            { QStringLiteral("support-addresses"), { QStringLiteral("https://example.org/help?a=1&b=2") } },
            { QStringLiteral("x-kivora-addresses"), { QStringLiteral("mailto:other@example.org") } },
            { QStringLiteral("admin-addresses"), { QStringLiteral("xmpp:admin@example.org") } },
            { QStringLiteral("feedback-addresses"), {} },
        };
        // The function is static and works on the map alone, so no dialog is opened. The angle
        // brackets and the ampersand of the addresses must come out as entities, while the bold
        // headings and line breaks stay markup.
        QCOMPARE(InfoStatusTab::serverAddressesText(fields),
            QStringLiteral(
                "<b>Abuse:</b><br>  mailto:abuse@example.org<br>  xmpp:&lt;b&gt;abuse&lt;/b&gt;@example.org<br>"
                "<b>Administrators:</b><br>  xmpp:admin@example.org<br>"
                "<b>Support:</b><br>  https://example.org/help?a=1&amp;b=2<br>"));
        QCOMPARE(InfoStatusTab::serverAddressesText({}), QString());
    }
};

KIVORA_TEST(InfoDlgTest)

#include "tst_infodlg.moc"
